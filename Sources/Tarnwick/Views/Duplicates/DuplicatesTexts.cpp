/*
 * Builds display strings for a duplicate search from plain values: progress reports, byte amounts,
 * counts and groups. Byte amounts go through ByteFormatter, except for the round chip sizes, which
 * sizeLabel divides itself, and a noun's singular or plural is chosen in duplicatesCount. The
 * longer texts are put together from the shorter ones, so a change to wastedText or fileCountText
 * also changes the group header. Nothing here keeps state between calls apart from the fixed list
 * of minimum sizes.
 */
#include "Tarnwick/Views/Duplicates/DuplicatesTexts.h"

#include <QPalette>

#include <algorithm>
#include <cmath>

#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/ReadableColor.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick::duplicates {
namespace {

QString bytesText(std::int64_t bytes) { return utf8Text(ByteFormatter::string(bytes, "0 bytes")); }

// `number` (the count as written) and its noun, singular for a count of one.
QString duplicatesCount(std::int64_t count, const QString& number, const char* one, const char* many) {
    // Exactly 1 takes the singular, so zero reads "0 files". The number comes in already written
    // because progressTitle groups its digits by locale and the other callers do not.
    return number + QLatin1Char(' ') + QString::fromLatin1(count == 1 ? one : many);
}

}  // namespace

const std::vector<std::int64_t>& minimumSizeChoices() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. The values are whole decimal megabytes, which sizeLabel writes without losing
    // anything.
    static const std::vector<std::int64_t> choices{1'000'000, 10'000'000, 50'000'000, 100'000'000, 500'000'000};
    return choices;
}

QString progressTitle(const std::optional<DuplicateProgress>& progress, const QLocale& locale) {
    if (!progress) return QStringLiteral("Collecting files");
    const auto number = [&locale](std::int64_t value) { return locale.toString(static_cast<qlonglong>(value)); };
    switch (progress->phase) {
        case DuplicateProgress::Phase::collecting:
            // A total below 1 means the candidates are not settled yet, so the running count of
            // scanned files is shown instead.
            if (progress->total < 1) return QStringLiteral("Collecting files — %1 scanned").arg(number(progress->processed));
            return QStringLiteral("Collected ") + duplicatesCount(progress->candidateCount,
                                                                  number(progress->candidateCount), "candidate",
                                                                  "candidates");
        case DuplicateProgress::Phase::prehashing:
            return QStringLiteral("Comparing first 64 KB — %1 of %2")
                .arg(number(progress->processed), number(progress->total));
        case DuplicateProgress::Phase::hashing:
            return QStringLiteral("Hashing %1 of %2").arg(number(progress->processed), number(progress->total));
        case DuplicateProgress::Phase::done:
            return QStringLiteral("Finishing…");
    }
    // The switch has no default, so a compiler can warn when a phase is added without a title;
    // this line covers a value outside the named phases.
    return QStringLiteral("Collecting files");
}

std::optional<double> progressFraction(const std::optional<DuplicateProgress>& progress) {
    // Besides hiding a meaningless fraction, this keeps the division below from dividing by zero.
    if (!progress || progress->total < 1) return std::nullopt;
    if (progress->phase != DuplicateProgress::Phase::prehashing && progress->phase != DuplicateProgress::Phase::hashing) {
        return std::nullopt;
    }
    // Both sides are converted first, since whole-number division would give 0 until the end: 1 of
    // 4 must give 0.25.
    return static_cast<double>(progress->processed) / static_cast<double>(progress->total);
}

std::optional<QString> progressDetail(const std::optional<DuplicateProgress>& progress) {
    if (!progress || progress->bytesHashed < 1) return std::nullopt;
    return bytesText(progress->bytesHashed) + QStringLiteral(" read");
}

QString sizeLabel(std::int64_t bytes) {
    if (bytes > 999'999'999) return QString::number(bytes / 1'000'000'000) + QStringLiteral(" GB");
    // Division drops the remainder: 1,999,999,999 bytes reads "1 GB" above, and anything under
    // 1,000,000 reads "0 MB" here.
    return QString::number(bytes / 1'000'000) + QStringLiteral(" MB");
}

QString summaryTitle(std::int64_t groupCount, std::int64_t wastedBytes) {
    return duplicatesCount(groupCount, QString::number(groupCount), "group", "groups") + QStringLiteral(" · ") +
           bytesText(wastedBytes) + QStringLiteral(" wasted");
}

QString wastedText(std::int64_t bytes) { return bytesText(bytes) + QStringLiteral(" wasted"); }

QString fileCountText(std::int64_t count) {
    return QStringLiteral("· ") + duplicatesCount(count, QString::number(count), "file", "files");
}

QString groupHeaderText(const DuplicateGroup& group) {
    // The middle dot comes from fileCountText, so two files read as the size, then "· 2 files, ",
    // then the wasted bytes.
    return utf8Text(ByteFormatter::compact(group.size)) + QLatin1Char(' ') +
           fileCountText(static_cast<std::int64_t>(group.files.size())) + QStringLiteral(", ") +
           wastedText(group.wastedBytes);
}

QString footerText(std::int64_t count, std::int64_t bytes) {
    return QString::number(count) + QStringLiteral(" selected · ") + bytesText(bytes);
}

QString otherNamesText(std::int64_t others) {
    if (others < 1) return {};
    return QString::number(others) + (others == 1 ? QStringLiteral(" other name") : QStringLiteral(" other names"));
}

QString otherNamesHelp(std::int64_t others) {
    if (others < 1) return {};
    // The verb runs opposite to the noun: "1 other name keeps", but "2 other names keep".
    return otherNamesText(others) + (others == 1 ? QStringLiteral(" keeps") : QStringLiteral(" keep")) +
           QStringLiteral(" this file: moving this name alone frees nothing.");
}

QColor readableTint(const QColor& tint, const QPalette& palette) { return readableTextColor(tint, palette); }

}  // namespace tarnwick::duplicates
