// FileTableDelegate: the table's cells. A cell of a row already painted draws
// from what that row kept: its texts, the cut texts for the widths they were
// cut to, the texts laid out (shaped) for drawing, the icon and the bar's
// colour. Nothing is formatted, looked up, measured or shaped again on a
// repaint (a resize, a scroll back, a hover) unless the text, its width or
// the state it depends on changed. The rows are kept by node; a change of the
// model's rows or data, of the fonts, palette or style lets them go.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Tarnwick/Views/Components/LaidOutLine.h"
#include "Tarnwick/Views/Components/MiniBar.h"
#include "Tarnwick/Views/Visualizations/VisualizationParts.h"
#include "TarnwickCore/Support/Date.h"

namespace tarnwick {

class FileIconRequests;
class FileNode;
class FileTableModel;
class IconCache;
struct TableRowItem;

class FileTableDelegate final : public QStyledItemDelegate {
    Q_OBJECT
  public:
    FileTableDelegate(FileTableModel& rows, const VisualizationParts& parts, IconCache* icons, FileIconRequests* requests,
                      QObject* parent);
    ~FileTableDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Drops every kept row and takes the fonts again (fonts, palette or
    // style changed).
    void forgetRows();
    // A late icon arrived: rows that show a placeholder look again.
    void iconsResolved() { ++iconGeneration_; }
    // How many of the kept rows keep laid-out texts.
    std::size_t laidOutRows() const { return laidOut_.size(); }

  private:
    // A text and the form of it cut to `width` (negative: not cut yet);
    // `fullAdvance` is the whole text's width (negative: not measured yet).
    struct CutText {
        QString full;
        QString shown;
        qreal width = -1;
        qreal shownAdvance = 0;
        qreal fullAdvance = -1;
    };
    struct KeptRow {
        QString size;
        QString percent;
        QString items;
        // The shown texts laid out for drawing, by column (the bar's
        // unused), and the bar's outlines.
        std::array<LaidOutLine, 7> lines;
        MiniBarShapes bar;
        bool hasLines = false;
        CutText name;
        bool nameFlagged = false;
        CutText kind;
        CutText modified;
        Date modifiedAt{};  // the second "now" was in when the text was made
        bool hasModifiedText = false;
        QColor barColor;
        QPixmap icon;
        bool iconResolved = false;
        unsigned iconGeneration = 0;
    };

    KeptRow& keptRow(const TableRowItem& row) const;
    // Counts `kept` among the rows holding laid-out texts and bar outlines
    // (letting those of every row go when there are too many).
    void holdLaidOut(KeptRow& kept, const TableRowItem& row) const;
    // `kept`'s line for `column`.
    LaidOutLine& line(KeptRow& kept, const TableRowItem& row, int column) const;
    const QString& modifiedText(KeptRow& kept, const TableRowItem& row) const;
    const QPixmap& icon(KeptRow& kept, const TableRowItem& row) const;
    void paintName(QPainter& painter, const QRectF& cell, const TableRowItem& row, KeptRow& kept,
                   const QColor& color) const;
    // `text` cut to `width` with `mode`, made again only when the width changed.
    const QString& cut(CutText& text, qreal width, Qt::TextElideMode mode, const QFontMetricsF& metrics) const;

    FileTableModel& rows_;
    VisualizationParts parts_;
    IconCache* icons_;
    FileIconRequests* requests_;
    QFont nameFont_;
    QFont sizeFont_;
    QFont numberFont_;
    QFont textFont_;
    // Taken from the painter's font at the first paint (the font as the
    // widget resolves it).
    mutable std::optional<QFontMetricsF> nameMetrics_;
    mutable std::optional<QFontMetricsF> textMetrics_;
    unsigned iconGeneration_ = 0;
    mutable std::unordered_map<const FileNode*, KeptRow> kept_;
    // The kept rows that hold laid-out texts and bar outlines (they weigh
    // more than the texts: a few screens' worth are kept).
    mutable std::vector<const FileNode*> laidOut_;
};

}  // namespace tarnwick
