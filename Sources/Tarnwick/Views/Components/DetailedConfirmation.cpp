#include "Tarnwick/Views/Components/DetailedConfirmation.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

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

// Rows as wide as the list, not as their text, so that a long line is elided
// in its middle rather than cut at the list's edge.
class ElidedLineDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {1, QStyledItemDelegate::sizeHint(option, index).height()};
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
    : QDialog(parent), lines_(confirmation.detailLines) {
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
    // looking lays out none of its lines.
    view_ = new QListView(this);
    view_->setUniformItemSizes(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setTextElideMode(Qt::ElideMiddle);
    view_->setItemDelegate(new ElidedLineDelegate(view_));
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    connect(selectAll, &QAction::triggered, view_, &QListView::selectAll);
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

void DetailedConfirmation::setDetailsShown(bool shown) {
    if (shown && model_ == nullptr) {
        model_ = new DetailLinesModel(lines_, this);
        view_->setModel(model_);
    }
    view_->setVisible(shown);
    if (detailsButton_ != nullptr) detailsButton_->setText(shown ? kHideDetails : kShowDetails);
    adjustSize();
}

QString DetailedConfirmation::selectedText() const {
    if (view_->selectionModel() == nullptr) return {};
    QModelIndexList rows = view_->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList text;
    text.reserve(rows.size());
    for (const QModelIndex& index : rows) text << lines_.at(index.row());
    return text.join(QLatin1Char('\n'));
}

bool DetailedConfirmation::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        copySelection();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void DetailedConfirmation::copySelection() const {
    const QString text = selectedText();
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

}  // namespace tarnwick
