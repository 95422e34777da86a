// Walks the list once from the head, comparing each node's back link with
// the node before it, then the count and the tail with what the walk saw.
#include "list_check.h"

namespace {

// A text of its own ends in a terminator; a loaded one lies inside the loaded
// block.
std::string textFault(const LineList& list, const LineNode& node) {
    if (node.block == NO_TEXT_BLOCK || node.block >= list.texts.count) {
        return "it has no text";
    }
    const std::string_view text = lineText(list, node);
    if (isLoadedBlock(list.texts, node.block)) {
        // The end of the text may equal the end of the block, so an empty text at the very end
        // still counts as inside.
        const bool inside = text.data() >= list.loadedBytes &&
                            text.data() + text.size() <= list.loadedBytes + list.loadedSize;
        return inside ? "" : "its text is not inside the loaded block";
    }
    if (text.data()[text.size()] != '\0') {
        return "its text is not terminated at its length";
    }
    return "";
}

} // namespace

std::string listFault(const LineList& list) {
    // An empty list needs both pointers null and a filled one neither: a null head with count 3
    // compares true with false, which is a fault.
    if ((list.head == nullptr) != (list.count == 0) ||
        (list.tail == nullptr) != (list.count == 0)) {
        return "head or tail does not match count " + std::to_string(list.count);
    }
    if (nodeAt(list, list.headId) != list.head || nodeAt(list, list.tailId) != list.tail) {
        return "the numbers of head and tail are not theirs";
    }
    int seen = 0;
    LineId previous = NO_LINE;
    for (LineId id = list.headId; id != NO_LINE;) {
        const LineNode* node = nodeAt(list, id);
        const std::string where = "node " + std::to_string(seen);
        // Tested before the node is looked into, so a cycle in a list of count 3 stops at the
        // fourth visit, when seen is 3.
        if (seen == list.count) {
            return "more nodes than the count " + std::to_string(list.count);
        }
        if (node->prev != previous) {
            return where + ": its back link is not the node before it";
        }
        if (const std::string fault = textFault(list, *node); !fault.empty()) {
            return where + ": " + fault;
        }
        previous = id;
        id = node->next;
        seen++;
    }
    if (seen != list.count) {
        return std::to_string(seen) + " nodes for the count " + std::to_string(list.count);
    }
    // For an empty list previous is still NO_LINE, which tailId must then be too.
    return list.tailId == previous ? "" : "the tail is not the last node";
}

// Each answer is ruled out by a single line end of the other kind: "a\r\nb\n" gives false for
// both, while bytes with no LF and no Ctrl-Z give true for both. A CR without an LF right after it
// counts for neither.
std::pair<bool, bool> lineEndsOf(std::string_view bytes) {
    const std::size_t stop = bytes.find('\x1A');
    bool crLf = false;
    bool lone = false;
    for (std::size_t i = 0; i < bytes.size() && i < stop; i++) {
        if (bytes[i] == '\n') {
            (i > 0 && bytes[i - 1] == '\r' ? crLf : lone) = true;
        }
    }
    const bool whole = stop == std::string_view::npos;
    return {whole && !lone, whole && !crLf};
}
