#include "portable/text_list.h"

const char* NthText(const char* texts, size_t size, size_t index) {
  const char* last = texts + size - 1;
  for (; index > 0 && texts < last; --index)
    while (*texts++ != '\0') {
    }
  return texts < last ? texts : last;
}
