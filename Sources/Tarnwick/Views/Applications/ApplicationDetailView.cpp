/*
 * Lays out the pane of one application: a banner, a scrolling column with the header and the
 * uninstall plan, and a footer with the checked total and the buttons. `setApp` rebuilds the
 * header and the plan, while the model's signals rebuild the plan or refresh the banner, the
 * checks or the footer in place. The checks live in the model, and the checkboxes only copy them.
 * A rebuilt plan goes on to `updateChecks`, which goes on to `updateFooter`, so the three agree
 * after each change. Without a model there is no plan part.
 */
#include "Tarnwick/Views/Applications/ApplicationDetailView.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Tarnwick/Models/IconCache.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/Badges.h"
#include "Tarnwick/Views/Components/Divider.h"
#include "Tarnwick/Views/Components/ElidedLabel.h"
#include "Tarnwick/Views/Components/FileIconView.h"
#include "Tarnwick/Views/Components/PathText.h"
#include "Tarnwick/Views/Components/RelativeDateText.h"
#include "Tarnwick/Views/Components/SectionLabel.h"
#include "Tarnwick/Views/Components/SizeText.h"
#include "Tarnwick/Views/Components/Spinner.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/SymbolView.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Components/TintedButton.h"
#include "Tarnwick/Views/Components/TrashProgressRow.h"
#include "TarnwickCore/Reclaim/CleanupSafety.h"

namespace tarnwick {

namespace {

using style::Tone;

// The slash at the end keeps a sibling such as "/Library2" from matching.
const std::string kSystemLibraryPrefix = "/Library/";

// A "label   value" line of the header; the value is outside text, elided.
QWidget* statLine(const QString& label, QWidget* value, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* name = new style::Label(label, style::font(12), Tone::secondary, line);
    row->addWidget(name, 0, Qt::AlignVCenter);
    // The header makes its values without a parent; from here the line owns the value and takes it
    // along when the header is replaced.
    value->setParent(line);
    row->addWidget(value, 1, Qt::AlignVCenter);
    return line;
}

// A caption with a symbol: the header's refusal lines.
QWidget* symbolLine(std::string_view symbol, const QString& text, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 2, 0, 0);
    row->setSpacing(4);
    row->addWidget(new SymbolView(symbol, 12, Tone::secondary, line), 0, Qt::AlignVCenter);
    auto* label = new style::Label(text, style::font(style::TextStyle::caption), Tone::secondary, line);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    row->addWidget(label, 1, Qt::AlignVCenter);
    return line;
}

// The text after the last slash of the standardized path: "/opt/demo/run.sh" gives "run.sh", and a
// path without a slash comes back whole.
QString lastName(const std::string& path) {
    const std::string trimmed = FileURL{path, false}.standardizedPath();
    const auto slash = trimmed.rfind('/');
    return utf8Text(slash == std::string::npos ? trimmed : trimmed.substr(slash + 1));
}

}  // namespace

ApplicationDetailView::ApplicationDetailView(AppContext& context, ApplicationsModel* model, QWidget* parent)
    : QWidget(parent), context_(context), model_(model) {
    auto* pane = new QVBoxLayout(this);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(0);

    banner_ = new QLabel(this);
    banner_->setObjectName(QStringLiteral("applicationsBanner"));
    banner_->setTextFormat(Qt::PlainText);
    banner_->setWordWrap(true);
    banner_->setFont(style::font(style::TextStyle::callout));
    banner_->setContentsMargins(10, 10, 10, 10);
    banner_->setAutoFillBackground(true);
    style::followPalette(banner_, [this] {
        QPalette palette = banner_->palette();
        // The window colour the banner inherits: its own is the mix already.
        const QColor window = (banner_->parentWidget() != nullptr ? banner_->parentWidget()->palette()
                                                                  : QGuiApplication::palette())
                                  .color(QPalette::Window);
        // The weights add up to 1, so each channel stays in range: a window channel of 1.0 and an
        // accent channel of 0.2 give 0.85 + 0.03 = 0.88.
        const QColor accent = Theme::accentStart();
        // The accent at 15 % over the window, as one opaque colour.
        const QColor mixed = QColor::fromRgbF(window.redF() * 0.85f + accent.redF() * 0.15f,
                                              window.greenF() * 0.85f + accent.greenF() * 0.15f,
                                              window.blueF() * 0.85f + accent.blueF() * 0.15f);
        palette.setColor(QPalette::Window, mixed);
        banner_->setPalette(palette);
    });
    pane->addWidget(banner_);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(20);
    // An empty header holds the first place in the column, so that `rebuildHeader` has a widget to
    // replace even the first time.
    header_ = new QWidget(content);
    column_->addWidget(header_);
    column_->addStretch(1);
    scroll_->setWidget(content);
    pane->addWidget(scroll_, 1);

    pane->addWidget(new Divider(this));

    auto* footer = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 16, 16, 16);
    footerRow->addWidget(new style::Label(QStringLiteral("Selected:"), style::font(style::TextStyle::body),
                                          Tone::secondary, footer));
    // The total is rounded as the list and the rows round sizes, so that an
    // application alone reads the same in all three.
    total_ = new SizeText(0, SizeText::Style::compact, footer);
    footerRow->addWidget(total_);
    footerRow->addStretch(1);
    // The uninstall's move, once it takes a while.
    if (model_) {
        auto* progress = new TrashProgressRow(model_->trashActivity(), footer);
        progress->setObjectName(QStringLiteral("trashProgress"));
        footerRow->addWidget(progress, 2);
    }
    reveal_ = new QPushButton(QStringLiteral("Show in File Manager"), footer);
    style::followPalette(reveal_, [this] {
        reveal_->setIcon(Symbols::icon("folder", style::primary(reveal_->palette())));
    });
    // The handler reads `app_` at the click, so this one connection serves whichever application
    // is shown, and does nothing before the first `setApp`.
    connect(reveal_, &QPushButton::clicked, this, [this] {
        if (app_ && context_.fileActions) context_.fileActions->revealInFileManager({FileURL{app_->path, true}});
    });
    footerRow->addWidget(reveal_);
    uninstall_ = new TintedButton(QStringLiteral("Uninstall Completely"), Theme::danger(), footer);
    uninstall_->setIcon(Symbols::icon("trash", Qt::white));
    connect(uninstall_, &QPushButton::clicked, this, [this] {
        if (model_) model_->uninstallSelected();
    });
    footerRow->addWidget(uninstall_);
    pane->addWidget(footer);

    // The plan and its loading flag both lead to `rebuildPlan`, because the flag decides whether
    // the spinner or the sections are shown. A changed check needs no new rows, so it only
    // refreshes the boxes and the footer.
    if (model_) {
        connect(model_, &ApplicationsModel::bannerChanged, this, &ApplicationDetailView::updateBanner);
        connect(model_, &ApplicationsModel::planChanged, this, &ApplicationDetailView::rebuildPlan);
        connect(model_, &ApplicationsModel::isLoadingPlanChanged, this, &ApplicationDetailView::rebuildPlan);
        connect(model_, &ApplicationsModel::checkedItemIDsChanged, this, &ApplicationDetailView::updateChecks);
        connect(model_, &ApplicationsModel::isUninstallingChanged, this, &ApplicationDetailView::updateFooter);
        connect(model_, &ApplicationsModel::isUninstallBusyChanged, this, &ApplicationDetailView::updateFooter);
    }
    // The signal tells only of later changes, so a banner the model already has is fetched here;
    // with none, the label is hidden.
    updateBanner();
}

// Equal applications return early, which spares the widgets and a repeated icon request; the first
// call always builds, since an empty `app_` equals no application. `app_` is set before the
// rebuilds because both read it. The model is not told of the change: the plan and the checks
// shown are those of its own selection, which the caller has to keep on the same application.
void ApplicationDetailView::setApp(const InstalledApp& app) {
    if (app_ == app) return;
    app_ = app;
    rebuildHeader();
    rebuildPlan();
}

// Each condition alone is enough to disable the button. The first three depend on the application,
// the last two on the model's state, so the answer has to be asked again whenever the checks or
// the busy state change; `updateFooter` does that.
bool ApplicationDetailView::canUninstall(const InstalledApp& app, const ApplicationsModel& model) {
    if (app.isSystemApp) return false;
    if (ProtectedApplications::isProtected(app.bundleIdentifier)) return false;
    if (model.isSelf(app)) return false;
    if (model.checkedItems().empty()) return false;
    if (model.isUninstallBusy()) return false;
    return true;
}

// Only the refusals that have a reason text give a tooltip, the application itself before a
// protection rule. A button disabled for a system app, for an empty selection or during an
// uninstall gets an empty one, unless one of those two also applies.
QString ApplicationDetailView::uninstallToolTip(const InstalledApp& app, const ApplicationsModel& model) {
    if (model.isSelf(app)) return utf8Text(ProtectedApplications::selfReason);
    if (const ProtectedApplicationRule* rule = ProtectedApplications::match(app.bundleIdentifier))
        return utf8Text(rule->reason);
    return {};
}

// The label and full value of each header line, also where the widget elides the value. The
// refusal lines have their text as the label and an empty value; the application's name is not
// included.
std::vector<std::pair<QString, QString>> ApplicationDetailView::headerLines() const { return headerLines_; }

void ApplicationDetailView::rebuildHeader() {
    auto* old = header_;
    header_ = new QWidget(old->parentWidget());
    // `replaceWidget` hands back the layout item that held the old header, and the caller must
    // delete it. The item does not own the widget, so the old header is disposed of separately.
    delete column_->replaceWidget(old, header_);
    old->deleteLater();
    headerLines_.clear();
    if (!app_) return;
    const InstalledApp& app = *app_;

    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* icon = new QLabel(header_);
    icon->setFixedSize(64, 64);
    icon->setScaledContents(true);
    if (context_.icons != nullptr) {
        QPixmap cached = context_.icons->cachedApplicationIcon(app.iconPath, 64);
        if (cached.isNull()) {
            icon->setPixmap(IconCache::themeIcon({QStringLiteral("application-x-executable"),
                                                  QStringLiteral("application-x-executable"), false})
                                .pixmap(64, 64));
            // The icon may arrive after another `rebuildHeader` has deleted this label. The
            // guarded pointer is null by then, and the late pixmap is dropped.
            QPointer<QLabel> target(icon);
            context_.icons->resolveApplicationIcon(app.iconPath, 64, [target](QPixmap pixmap) {
                if (target) target->setPixmap(pixmap);
            });
        } else {
            icon->setPixmap(cached);
        }
    }
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(6);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    QFont titleFont = style::font(style::TextStyle::title);
    titleFont.setWeight(QFont::Bold);
    auto* name = new ElidedLabel(utf8Text(app.name), titleFont, Tone::primary, header_);
    name->setObjectName(QStringLiteral("applicationName"));
    // As wide as the name when there is room, narrower (elided) when not.
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    nameRow->addWidget(name);
    const bool isProtected = ProtectedApplications::isProtected(app.bundleIdentifier);
    if (isProtected) nameRow->addWidget(new ProtectedBadge(header_), 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    lines->addLayout(nameRow);

    // Adds the widget and its `headerLines_` entry together, so the two keep the same order.
    auto addStat = [&](const QString& label, const QString& value, QWidget* valueWidget) {
        lines->addWidget(statLine(label, valueWidget, header_));
        headerLines_.emplace_back(label, value);
    };
    if (app.bundleIdentifier) {
        const QString value = utf8Text(*app.bundleIdentifier);
        addStat(QStringLiteral("Application ID"), value,
                new ElidedLabel(value, style::font(12, QFont::Medium), Tone::primary));
    }
    if (app.version) {
        const QString value = utf8Text(*app.version);
        addStat(QStringLiteral("Version"), value, new ElidedLabel(value, style::font(12, QFont::Medium), Tone::primary));
    }
    addStat(QStringLiteral("Path"), FileURL{app.path, true}.displayPath(), new PathText(app.path, context_));
    // Linux records no last use, so the line is shown only for a known date.
    if (app.lastOpened) {
        auto* dateRow = new QHBoxLayout;
        dateRow->setSpacing(4);
        dateRow->addWidget(new style::Label(QStringLiteral("Last used:"), style::font(style::TextStyle::caption),
                                            Tone::secondary, header_));
        auto* date = new RelativeDateText(app.lastOpened, context_.clock, header_);
        dateRow->addWidget(date);
        dateRow->addStretch(1);
        lines->addLayout(dateRow);
        // This keeps the date's wording as it was when the header was built.
        headerLines_.emplace_back(QStringLiteral("Last used:"), date->text());
    }
    // The system check and the protection rule are tested independently, so an application that
    // meets both shows two refusal lines.
    if (app.isSystemApp) {
        const QString text = QStringLiteral("System apps can't be removed.");
        lines->addWidget(symbolLine("lock.fill", text, header_));
        headerLines_.emplace_back(text, QString());
    }
    if (const ProtectedApplicationRule* rule = ProtectedApplications::match(app.bundleIdentifier)) {
        const QString text = utf8Text(rule->reason);
        lines->addWidget(symbolLine("checkmark.shield.fill", text, header_));
        headerLines_.emplace_back(text, QString());
    }
    row->addLayout(lines, 1);
}

void ApplicationDetailView::rebuildPlan() {
    // These are plain pointers to checkboxes inside the old part. They must go before the part
    // does, or the next `updateChecks` would reach deleted widgets.
    checkboxes_.clear();
    if (planPart_ != nullptr) {
        column_->removeWidget(planPart_);
        // Deletion waits for the event loop, so a rebuild reached from a row's own click does not
        // destroy the checkbox while it is still emitting.
        planPart_->deleteLater();
        planPart_ = nullptr;
    }
    if (!model_ || !app_) {
        updateFooter();
        return;
    }
    auto* part = new QWidget(header_->parentWidget());
    auto* stack = new QVBoxLayout(part);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    // Loading is tested before the plan, so the spinner is shown even if the model still holds an
    // earlier plan.
    if (model_->isLoadingPlan()) {
        part->setObjectName(QStringLiteral("planMeasuring"));
        stack->setContentsMargins(0, 40, 0, 0);
        auto* spinner = new Spinner(20, part);
        stack->addWidget(spinner, 0, Qt::AlignHCenter);
        auto* text = new style::Label(QStringLiteral("Measuring every app and its leftovers"),
                                      style::font(style::TextStyle::callout), Tone::secondary, part);
        stack->addWidget(text, 0, Qt::AlignHCenter);
    } else if (const std::optional<AppUninstallPlan>& plan = model_->plan()) {
        part->setObjectName(QStringLiteral("planSections"));
        auto* explanation = new style::Label(
            QStringLiteral("Tarnwick adds up the bundle plus every cache, container, preference and saved-state "
                           "file it left behind."),
            style::font(style::TextStyle::callout), Tone::secondary, part);
        explanation->setWordWrap(true);
        stack->addWidget(explanation);
        // Every item that may move has its row, the application's own
        // file too when nothing was left beside it.
        for (const ApplicationLeftoverSection& section : model_->leftoverSections())
            stack->addWidget(sectionView(section));
        // The sections may still have a row for the application's own file here, so this line can
        // stand below a card.
        if (plan->leftovers().empty()) {
            auto* none = new style::Label(QStringLiteral("No caches, containers or preferences found for this app."),
                                          style::font(style::TextStyle::callout), Tone::secondary, part);
            none->setContentsMargins(0, 4, 0, 0);
            stack->addWidget(none);
        }
    } else {
        // Neither loading nor planned: an empty part still takes the place, and its object name
        // tells this state from the other two.
        part->setObjectName(QStringLiteral("planNone"));
    }
    planPart_ = part;
    // Index 1 is between the header at 0 and the stretch, which stays last and keeps the content
    // at the top.
    column_->insertWidget(1, part);
    // The new checkboxes start unchecked and get their state from the model here; the footer
    // follows from the same call.
    updateChecks();
}

// Builds one card with a row per item and registers each row's checkbox in `checkboxes_`. The
// section must have at least one item, since the last one is read before the loop. The card is
// made without a parent and gets one when `rebuildPlan` adds it to its layout.
QWidget* ApplicationDetailView::sectionView(const ApplicationLeftoverSection& section) {
    auto* card = new Card(nullptr, 14);
    card->setObjectName(QStringLiteral("leftoverSection"));
    card->setProperty("sectionTitle", QString::fromStdString(section.title));
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(new SectionLabel(QString::fromStdString(section.title), card));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(0);
    const std::string& lastPath = section.items.back().path;
    for (const LeftoverItem& item : section.items) {
        auto* row = new QWidget(card);
        row->setObjectName(QStringLiteral("leftoverRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 6, 4, 6);
        line->setSpacing(10);
        auto* check = new QCheckBox(row);
        check->setAccessibleName(lastName(item.path));
        // The item is captured by copy because the click comes long after `section` is gone.
        // `clicked` comes from the user's action and not from `setChecked`, so copying the model's
        // state into the boxes cannot toggle an item again.
        connect(check, &QCheckBox::clicked, this, [this, item] {
            if (model_) model_->toggle(item);
            // The model decides; show what it decided.
            updateChecks();
        });
        // The path is the key that `updateChecks` looks up in `checkedItemIDs`, so the model's IDs
        // have to be these same paths.
        checkboxes_.emplace_back(item.path, check);
        line->addWidget(check);
        line->addWidget(new FileIconView(FileURL{item.path, item.isDirectory}, 16, context_.icons, row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* nameRow = new QHBoxLayout;
        nameRow->setSpacing(4);
        auto* name = new ElidedLabel(lastName(item.path), style::font(style::TextStyle::callout), Tone::primary, row);
        name->setObjectName(QStringLiteral("leftoverName"));
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        nameRow->addWidget(name);
        // Searching backwards from position 0 can match only at the start: "/Library/Caches/x"
        // gets the mark, "/home/user/Library/x" does not.
        if (item.path.rfind(kSystemLibraryPrefix, 0) == 0) {
            auto* system = new style::Label(QStringLiteral("(System)"), style::font(style::TextStyle::caption),
                                            Tone::secondary, row);
            system->setObjectName(QStringLiteral("systemMark"));
            nameRow->addWidget(system);
        }
        nameRow->addStretch(1);
        texts->addLayout(nameRow);
        auto* path = new PathText(item.path, context_, row);
        texts->addWidget(path);
        line->addLayout(texts, 1);
        line->addWidget(new SafetyBadge(item.safety(), row), 0, Qt::AlignVCenter);
        auto* size = new SizeText(item.allocatedSize, SizeText::Style::compact, row);
        // One fixed width with right alignment lines the sizes up in a column from row to row.
        size->setFixedWidth(80);
        size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(size);
        rows->addWidget(row);
        // The last row is recognised by its path, so three items with different paths get two
        // dividers and none below the third.
        if (item.path != lastPath) rows->addWidget(new Divider(card));
    }
    stack->addLayout(rows);
    return card;
}

// Copies the model's checks into the boxes, which also turns a box back when the model did not
// accept its click.
void ApplicationDetailView::updateChecks() {
    if (!model_) return;
    for (const auto& [path, check] : checkboxes_) {
        // Without the blocker, each `setChecked` that changes a box would announce it as a toggle,
        // though the model already has that state.
        const QSignalBlocker quiet(check);
        check->setChecked(model_->checkedItemIDs().count(path) != 0);
    }
    updateFooter();
}

// A missing model and a missing banner look the same: the text is cleared and the label hidden, so
// it takes no room in the layout.
void ApplicationDetailView::updateBanner() {
    const bool shown = model_ && model_->banner();
    banner_->setText(shown ? utf8Text(*model_->banner()) : QString());
    banner_->setVisible(shown);
}

void ApplicationDetailView::updateFooter() {
    if (!model_) return;
    total_->setBytes(model_->checkedTotalSize());
    // The footer's size, in the compact rounding, in the footer's font.
    total_->setFont(sizeTextFont(SizeTextStyle::regular));
    // The busy look follows `isUninstalling`, while `canUninstall` looks at `isUninstallBusy`. The
    // two can differ, so the button may be disabled without looking busy, and both signals lead to
    // this method.
    uninstall_->setBusy(model_->isUninstalling());
    // Before the first `setApp` there is nothing to judge, so the button is disabled and has no
    // tooltip.
    uninstall_->setEnabled(app_ && canUninstall(*app_, *model_));
    uninstall_->setToolTip(app_ ? uninstallToolTip(*app_, *model_) : QString());
}

}  // namespace tarnwick
