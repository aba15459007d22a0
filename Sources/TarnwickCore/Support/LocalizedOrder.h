// LocalizedOrder: the "localized standard" order of names shown to people
// (volumes, applications): the user's collation through ICU, case-insensitive,
// runs of digits compared by value ("Disk 2" before "Disk 10").
#pragma once

#include <string_view>

struct UCollator;

namespace tarnwick {

// One collator of the process's default locale. The C/POSIX locale collates
// by plain byte order, which expresses no preference, so ICU's root order
// serves there. Make one per sort; an object is not shared between threads.
class LocalizedOrder {
  public:
    LocalizedOrder();
    ~LocalizedOrder();
    LocalizedOrder(const LocalizedOrder&) = delete;
    LocalizedOrder& operator=(const LocalizedOrder&) = delete;

    // Below 0, 0 or above 0 as `a` sorts before, with or after `b`. Both are
    // UTF-8 text (pass the lossy view of raw names); when ICU cannot compare,
    // byte order decides.
    [[nodiscard]] int compare(std::string_view a, std::string_view b) const;

  private:
    UCollator* collator_ = nullptr;
};

}  // namespace tarnwick
