// BannerView: the tinted message banner: a symbol, a title, a message, an
// optional prominent button and an optional close button on a rounded panel
// filled and edged with the tint. It has no kinds of its own; the caller picks
// symbol, texts and tint. It never hides itself.
#pragma once

#include <QColor>
#include <QFrame>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QToolButton;

namespace tarnwick {

namespace style {
class Label;
}
class SymbolView;
class TintedButton;

// A message banner. Actions run on the GUI thread, once per press.
class BannerView : public QFrame {
    Q_OBJECT
  public:
    // The primary button exists only when both `primaryTitle` and
    // `primaryAction` are given; the close button only with `onDismiss`.
    BannerView(std::string_view symbol, const QString& title, const QString& message, const QColor& tint,
               std::optional<QString> primaryTitle = std::nullopt, std::function<void()> primaryAction = {},
               std::function<void()> onDismiss = {}, QWidget* parent = nullptr);

    QString title() const;
    QString message() const;
    void setTitle(const QString& title);
    void setMessage(const QString& message);
    QColor tint() const { return tint_; }

    // The buttons, or null when the banner has none.
    TintedButton* primaryButton() const { return primary_; }
    QToolButton* dismissButton() const { return dismiss_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor tint_;
    style::Label* title_;
    style::Label* message_;
    TintedButton* primary_ = nullptr;
    QToolButton* dismiss_ = nullptr;
    std::function<void()> primaryAction_;
    std::function<void()> onDismiss_;
};

// Paints the banner's panel into `rect`: a rounded rectangle of radius
// Theme::cardRadius filled with `tint` at 10 %, edged inside with `tint` at
// 30 %, 1 pixel wide. The update banner shares the fill.
void paintBannerPanel(QPainter& painter, const QRectF& rect, const QColor& tint, bool border = true);

}  // namespace tarnwick
