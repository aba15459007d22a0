// DuplicatesTexts: the wording of the Duplicates screen: the progress card's
// title, fraction and detail, the minimum-size chips, the summary, the group
// headers and the footer, and the tint that keeps coloured text readable.
// Pure functions; any thread.
#pragma once

#include <QColor>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "TarnwickCore/Reclaim/DuplicateFinder.h"

class QPalette;

namespace tarnwick::duplicates {

// The minimum sizes the screen offers, in bytes, in order.
const std::vector<std::int64_t>& minimumSizeChoices();

// The progress card's title for the newest report (none yet: "Collecting
// files"); counts are written with `locale`'s digit grouping, and a noun
// after a count of one in the singular.
QString progressTitle(const std::optional<DuplicateProgress>& progress, const QLocale& locale = QLocale());
// processed / total while prehashing or hashing with a total of 1 or more,
// not clamped; otherwise none (the bar moves without a fraction).
std::optional<double> progressFraction(const std::optional<DuplicateProgress>& progress);
// "<bytes> read" once bytes were read; otherwise none.
std::optional<QString> progressDetail(const std::optional<DuplicateProgress>& progress);
// A chip's title: whole gigabytes above 999,999,999 bytes, else whole
// megabytes ("999 MB", "1 GB"), without digit grouping.
QString sizeLabel(std::int64_t bytes);

// "<n> groups · <bytes> wasted" ("1 group · …" for one).
QString summaryTitle(std::int64_t groupCount, std::int64_t wastedBytes);
// "<bytes> wasted".
QString wastedText(std::int64_t bytes);
// "· <n> files" ("· 1 file" for one).
QString fileCountText(std::int64_t count);
// A group's header as one line of text (for accessibility).
QString groupHeaderText(const DuplicateGroup& group);
// "<n> selected · <bytes>", the bytes being what moving the selection frees.
QString footerText(std::int64_t count, std::int64_t bytes);
// The mark of a listed file with several names, beside the link symbol:
// "1 other name", "<n> other names"; empty for none.
QString otherNamesText(std::int64_t others);
// What the mark means: "<n> other name(s) keep(s) this file: moving this
// name alone frees nothing."; empty for none.
QString otherNamesHelp(std::int64_t others);

// `tint`, darkened or lightened as little as needed to read at 4.5 : 1 on the
// palette's window and card backgrounds.
QColor readableTint(const QColor& tint, const QPalette& palette);

}  // namespace tarnwick::duplicates
