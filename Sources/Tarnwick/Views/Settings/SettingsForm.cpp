/*
 * Lays out the column of group boxes a settings tab puts its controls in, and carries changes to
 * the store and back. A change runs through write into writeWith, which readies a revert, makes
 * the change and hands the revert to the write check. The way back is the defaultsChanged signal,
 * which calls the derived tab's reload.
 */
#include "Tarnwick/Views/Settings/SettingsForm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "Tarnwick/Services/DefaultsChanges.h"
#include "Tarnwick/Views/Components/LiteralText.h"
#include "Tarnwick/Views/Settings/SettingsWriteCheck.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick {

style::Label* makeHelpText(const QString& text, QWidget* parent) {
    auto* label = new style::Label(text, style::font(style::TextStyle::caption), style::Tone::secondary, parent);
    label->setWordWrap(true);
    return label;
}

SettingsForm::SettingsForm(SettingsEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    if (environment_.defaultsChanges) {
        // The constructor only connects reload, which is pure virtual here, so the derived tab has
        // to do its own first fill.
        connect(environment_.defaultsChanges, &DefaultsChanges::defaultsChanged, this, [this] { reload(); });
    }
}

QFormLayout* SettingsForm::addSection(const QString& title) {
    auto* box = new QGroupBox(this);
    if (!title.isEmpty()) box->setTitle(literalText(title));
    auto* form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    // The cast relies on the QVBoxLayout installed by the constructor, so a tab must not replace
    // its layout.
    static_cast<QVBoxLayout*>(layout())->addWidget(box);
    return form;
}

style::Label* SettingsForm::addHelp(QFormLayout* section, const QString& text) {
    style::Label* label = makeHelpText(text);
    // The label is made without a parent; adding the row gives it one, and lets it span both
    // columns.
    section->addRow(label);
    return label;
}

// The stretch goes last, since a section added afterwards would land below the empty space.
void SettingsForm::endSections() { static_cast<QVBoxLayout*>(layout())->addStretch(1); }

void SettingsForm::write(std::string_view key, nlohmann::json value) {
    writeWith(key, [&] { store().set(key, std::move(value)); });
}

void SettingsForm::writeWith(std::string_view key, const std::function<void()>& change,
                             std::function<void()> revert) {
    // The stored value has to be read before the change runs; read afterwards, the revert would
    // put back the new value.
    if (!revert) revert = SettingsWriteCheck::restoreStored(environment_.store, key);
    change();
    if (environment_.writeCheck) environment_.writeCheck->changed(std::string(key), std::move(revert));
}

}  // namespace tarnwick
