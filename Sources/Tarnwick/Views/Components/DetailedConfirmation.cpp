#include "Tarnwick/Views/Components/DetailedConfirmation.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringListModel>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "Tarnwick/Support/GuiThread.h"
#include "Tarnwick/Views/Components/UniformLineView.h"

namespace tarnwick {
namespace {

// The detail lines, each with itself as its tooltip: a long path is elided in
// the list and read whole on hover (and whole when copied).
class DetailLinesModel final : public QStringListModel {
  public:
    using QStringListModel::QStringListModel;
    QVariant data(const QModelIndex& index, int role) const override {
        return QStringListModel::data(index, role == Qt::ToolTipRole ? Qt::DisplayRole : role);
    }
};

QStyle::StandardPixmap pixmapFor(AlertStyle style) {
    switch (style) {
        case AlertStyle::informational:
            return QStyle::SP_MessageBoxInformation;
        case AlertStyle::warning:
            return QStyle::SP_MessageBoxWarning;
        case AlertStyle::critical:
            return QStyle::SP_MessageBoxCritical;
    }
    return QStyle::SP_MessageBoxInformation;
}

const QString kShowDetails = QStringLiteral("Show Details\u2026");
const QString kHideDetails = QStringLiteral("Hide Details\u2026");

// A plain-text label that wraps: names are data, never Qt's guessed rich text.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setText(text);
    return label;
}

}  // namespace

DetailedConfirmation::DetailedConfirmation(const Confirmation& confirmation, QWidget* parent)
    : QDialog(parent),
      lines_(confirmation.detailLines),
      copies_(confirmation.detailPaths.size() == confirmation.detailLines.size() ? confirmation.detailPaths
                                                                                 : confirmation.detailLines) {
    setWindowTitle(confirmation.title);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    const int extent = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(
        style()->standardIcon(pixmapFor(confirmation.style), nullptr, this).pixmap(extent, extent));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    QLabel* title = plainLabel(confirmation.title, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    if (!confirmation.message.isEmpty()) texts->addWidget(plainLabel(confirmation.message, this));
    top->addLayout(texts, 1);
    layout->addLayout(top);

    // The list stays empty until shown: a question the user answers without
    // looking lays out none of its lines; and when shown, its rows are
    // placed by arithmetic, none measured.
    view_ = new UniformLineView(this);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setMinimumWidth(520);
    view_->setMinimumHeight(160);
    view_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(QStringLiteral("Copy"), view_);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] { copySelection(); });
    view_->addAction(copy);
    auto* selectAll = new QAction(QStringLiteral("Select All"), view_);
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setShortcutContext(Qt::WidgetShortcut);
    connect(selectAll, &QAction::triggered, view_, &QAbstractItemView::selectAll);
    view_->addAction(selectAll);
    // The list's own Copy takes the current row alone: the selection goes.
    view_->installEventFilter(this);
    view_->hide();
    layout->addWidget(view_, 1);

    auto* row = new QHBoxLayout;
    if (!lines_.isEmpty()) {
        detailsButton_ = new QPushButton(kShowDetails, this);
        detailsButton_->setAutoDefault(false);
        connect(detailsButton_, &QPushButton::clicked, this,
                [this] { setDetailsShown(view_->isHidden()); });
        row->addWidget(detailsButton_);
    }
    row->addStretch(1);
    const int count = static_cast<int>(confirmation.buttons.size());
    cancelIndex_ = confirmation.cancelButton >= 0 ? confirmation.cancelButton : count - 1;
    // Escape and closing answer the cancel button: only a click changes it.
    answer_ = cancelIndex_;
    for (int index = 0; index < count; ++index) {
        auto* button = new QPushButton(confirmation.buttons[index], this);
        button->setAutoDefault(false);
        if (index == confirmation.defaultButton) button->setDefault(true);
        connect(button, &QPushButton::clicked, this, [this, index] {
            answer_ = index;
            done(index == cancelIndex_ ? QDialog::Rejected : QDialog::Accepted);
        });
        buttons_.append(button);
        row->addWidget(button);
    }
    layout->addLayout(row);
    // Wide enough for a name, never wider than the screen allows.
    setMinimumWidth(560);
    setMaximumWidth(720);
}

DetailedConfirmation::~DetailedConfirmation() {
    // The list's model shares the lines: it lets go first, so that the
    // worker holds the dialog's last references.
    if (model_ != nullptr) model_->setStringList({});
    releaseInBackground(std::move(lines_), std::move(copies_));
}

void DetailedConfirmation::setDetailsShown(bool shown) {
    if (shown && model_ == nullptr) {
        model_ = new DetailLinesModel(lines_, this);
        view_->setModel(model_);
    }
    view_->setVisible(shown);
    if (detailsButton_ != nullptr) detailsButton_->setText(shown ? kHideDetails : kShowDetails);
    adjustSize();
}

DetailedConfirmation::RowRanges DetailedConfirmation::selectedRanges() const {
    RowRanges ranges;
    if (view_->selectionModel() == nullptr) return ranges;
    // Ranges, never indexes: Select All of 300,000 lines is one range.
    const QItemSelection selection = view_->selectionModel()->selection();
    ranges.reserve(static_cast<std::size_t>(selection.size()));
    for (const QItemSelectionRange& range : selection) {
        if (range.isValid()) ranges.emplace_back(range.top(), range.bottom());
    }
    return ranges;
}

QString DetailedConfirmation::selectedText() const { return joinedRows(copies_, selectedRanges()); }

QString DetailedConfirmation::joinedRows(const QStringList& texts, RowRanges ranges) {
    std::sort(ranges.begin(), ranges.end());
    const int count = static_cast<int>(texts.size());
    // Each row once: `next` is the first row no earlier range covered.
    const auto eachRow = [&](const auto& visit) {
        int next = 0;
        for (const auto& [first, last] : ranges) {
            for (int row = std::max(first, next); row <= last && row < count; ++row) visit(texts[row]);
            next = std::max(next, last + 1);
        }
    };
    qsizetype length = 0;
    eachRow([&length](const QString& line) { length += line.size() + 1; });
    QString text;
    text.reserve(length);
    bool first = true;
    eachRow([&](const QString& line) {
        if (!first) text += QLatin1Char('\n');
        first = false;
        text += line;
    });
    return text;
}

bool DetailedConfirmation::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        copySelection();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void DetailedConfirmation::copySelection() {
    RowRanges ranges = selectedRanges();
    if (ranges.empty()) return;
    // The text of 300,000 paths takes longer to make than a frame: it is made
    // on a worker from the lines (shared, never changed) and the ranges.
    const int request = ++*copyRequests_;
    runInBackground([texts = copies_, ranges = std::move(ranges), requests = copyRequests_, request,
                     self = QPointer<DetailedConfirmation>(this)]() mutable {
        QString text = joinedRows(texts, std::move(ranges));
        postToGuiThread([text = std::move(text), requests, request, self]() mutable {
            // A later Copy wins, whichever worker ends first.
            if (*requests != request) return;
            if (!text.isEmpty()) QApplication::clipboard()->setText(text);
            if (self) emit self->copied();
        });
    });
}

}  // namespace tarnwick
