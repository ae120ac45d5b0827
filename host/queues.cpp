// Framework queues.
#include "platform/queues.h"

namespace {

// Compares addresses, not contents, and relies on the last element's next being null to end the
// walk.
bool Contains(const QueueHeader& header, const QueueElement* element) {
    for (const QueueElement* e = header.head; e != nullptr; e = e->next) {
        if (e == element) return true;
    }
    return false;
}

}  // namespace

void QueueInsertElement(QueueElement* element, QueueHeader* header) {
    // Inserting an element twice would clear its next and cut off everything behind it, so a
    // repeat is silently ignored.
    if (element == nullptr || header == nullptr || Contains(*header, element)) return;
    element->next = nullptr;
    if (header->tail != nullptr) {
        header->tail->next = element;
    } else {
        header->head = element;
    }
    header->tail = element;
}

OSErr QueueRemoveElement(QueueElement* element, QueueHeader* header) {
    if (element == nullptr || header == nullptr) return ErrQueueElementNotFound;
    QueueElement* previous = nullptr;
    for (QueueElement* e = header->head; e != nullptr; previous = e, e = e->next) {
        if (e != element) continue;
        if (previous != nullptr) {
            previous->next = e->next;
        } else {
            header->head = e->next;
        }
        // Removing the last element moves tail back to its predecessor, which is null for a sole
        // element, just as head now is.
        if (header->tail == e) header->tail = previous;
        e->next = nullptr;
        return noErr;
    }
    return ErrQueueElementNotFound;
}
