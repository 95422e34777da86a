// Walks the list once from the head, comparing each node's back link with
// the node before it, then the count and the tail with what the walk saw.
#include "list_check.h"

std::string listFault(const LineList& list) {
    if ((list.head == nullptr) != (list.count == 0) ||
        (list.tail == nullptr) != (list.count == 0)) {
        return "head or tail does not match count " + std::to_string(list.count);
    }
    int seen = 0;
    const LineNode* previous = nullptr;
    for (const LineNode* node = list.head; node != nullptr; node = node->next) {
        const std::string where = "node " + std::to_string(seen);
        if (seen == list.count) {
            return "more nodes than the count " + std::to_string(list.count);
        }
        if (node->prev != previous) {
            return where + ": its back link is not the node before it";
        }
        if (node->length < 0 || node->text[node->length] != '\0') {
            return where + ": its text is not terminated at its length";
        }
        previous = node;
        seen++;
    }
    if (seen != list.count) {
        return std::to_string(seen) + " nodes for the count " + std::to_string(list.count);
    }
    return list.tail == previous ? "" : "the tail is not the last node";
}
