#include "Support/DecimalCommaLocale.h"

#include <clocale>

namespace tarnwick::testing {

namespace {

struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

}  // namespace

DecimalCommaLocale::DecimalCommaLocale() : savedCpp_(std::locale()) {
    const char* current = std::setlocale(LC_ALL, nullptr);
    savedC_ = current ? current : "C";
    cHasDecimalComma_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    if (!cHasDecimalComma_) std::setlocale(LC_ALL, "C.UTF-8");
    // The facet-built locale has no name, so installing it leaves the C
    // locale chosen above untouched.
    std::locale::global(std::locale(std::locale(), new CommaPunct));
}

DecimalCommaLocale::~DecimalCommaLocale() {
    std::locale::global(savedCpp_);
    std::setlocale(LC_ALL, savedC_.c_str());
}

}  // namespace tarnwick::testing
