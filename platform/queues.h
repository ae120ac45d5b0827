// Framework queues: singly linked lists of caller-owned elements.
#pragma once

#include "platform/types.h"

struct QueueElement {
    QueueElement* next;   // set by the queue services
};

struct QueueHeader {
    uint16_t flags;
    QueueElement* head;
    QueueElement* tail;
};

// Our code for an element that is not in the queue.
inline constexpr OSErr ErrQueueElementNotFound = -1;

// Appends the element at the tail. Nothing happens for a null element or
// header, or for an element already in the queue.
void QueueInsertElement(QueueElement* element, QueueHeader* header);

// Takes the element out of the queue; ErrQueueElementNotFound when it is not in it.
OSErr QueueRemoveElement(QueueElement* element, QueueHeader* header);
