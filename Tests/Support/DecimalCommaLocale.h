// DecimalCommaLocale: a process locale whose decimal point is a comma, for
// tests that prove a text does not depend on the locale of the process.
#pragma once

#include <locale>
#include <string>

namespace tarnwick::testing {

// While alive, the C locale (setlocale) and the C++ global locale
// (std::locale::global) both write numbers with a decimal comma and "."
// grouping, as a German user's would; both are put back when it goes away.
// The C side uses "de_DE.UTF-8" when the system has that locale installed;
// otherwise it is "C.UTF-8" and only the C++ side has the comma (see
// `cHasDecimalComma`). Changes process-wide state: use it only on the test's
// own thread while no other thread formats.
class DecimalCommaLocale {
  public:
    DecimalCommaLocale();
    ~DecimalCommaLocale();
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    // True when printf-style formatting also writes a decimal comma.
    bool cHasDecimalComma() const { return cHasDecimalComma_; }

  private:
    std::locale savedCpp_;
    std::string savedC_;
    bool cHasDecimalComma_ = false;
};

}  // namespace tarnwick::testing
