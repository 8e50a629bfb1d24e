/*
 * Builds the network-parameters dialog and acts as the factory that creates the connection check
 * boxes. The constructor makes the hidden scroll content before anything else, so boxes can be
 * created into it even when buildControls runs later. CreateCheckBox then grows the content to fit
 * each new box, which gives the scroll area its range. The template box only supplies geometry.
 */
#include "net/ui/frm_netparam.h"

#include "ui/DeferredIcons.h"
#include "ui/Look.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRect>
#include <QScrollArea>
#include <QStyle>

namespace ardel {

namespace {

// A check box whose caption wraps, as the connection captions are long.
class WrappedCheckBox : public QWidget, public TConnectionCheckBox {
public:
    // The caption lives in a word-wrapping label beside an untitled QCheckBox, so the check box
    // gets the caption as its accessible name.
    WrappedCheckBox(const QString &caption, QWidget *parent) : QWidget(parent)
    {
        auto *lay = new QHBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        m_box = new QCheckBox(this);
        m_label = new QLabel(caption, this);
        // Plain text, so a caption containing markup-like characters is shown as written.
        m_label->setTextFormat(Qt::PlainText);
        m_label->setWordWrap(true);
        // AlignTop keeps the box level with the first line of a wrapped caption.
        lay->addWidget(m_box, 0, Qt::AlignTop);
        lay->addWidget(m_label, 1);
        m_box->setAccessibleName(caption);
    }
    bool IsChecked() const override { return m_box->isChecked(); }
    void SetChecked(bool checked) override { m_box->setChecked(checked); }
    QString Caption() const override { return m_label->text(); }

protected:
    // The QCheckBox handles its own clicks; this catches left clicks elsewhere in the row, such as
    // on the label, and toggles the box.
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton)
            m_box->toggle();
    }

private:
    QCheckBox *m_box;
    QLabel *m_label;
};

// The template connection box's geometry inside the scroll area's content.
constexpr QRect kTemplate(16, 8, 305, 49);

} // namespace

Tf_netparam::Tf_netparam(QWidget *parent, TBuild build) : AnswerDialog(parent)
{
    setObjectName(QStringLiteral("f_netparam"));
    setWindowTitle(QStringLiteral("Hálózati paraméterek beállítása"));
    setFixedSize(399, 289);
    ApplyNavyBackground(this);
    // Created here rather than in buildControls, so CreateCheckBox works even when the dialog is
    // built later.
    m_content = new QWidget(this);
    // Starting size; CreateCheckBox only ever enlarges it.
    m_content->resize(330, 60);
    m_content->hide();
    if (build == TBuild::Now)
        BuildControls();
}

void Tf_netparam::buildControls()
{
    Panel1 = MakeBevelPanel(this, 8, 8, 385, 234);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Label1 = MakeBoldLabel(Panel1, QStringLiteral("Hálózati csatlakozások:"), 16, 8);
    Label1->setObjectName(QStringLiteral("Label1"));

    sb_net = new QScrollArea(Panel1);
    sb_net->setObjectName(QStringLiteral("sb_net"));
    sb_net->setGeometry(16, 32, 353, 188);
    // The content keeps the size CreateCheckBox gives it, so a list taller than 188 pixels scrolls
    // instead of being squeezed.
    sb_net->setWidgetResizable(false);
    sb_net->setWidget(m_content);
    sb_net->setAccessibleName(QStringLiteral("Hálózati csatlakozások"));

    // The template only lends its geometry; it never carries a connection, so it is not shown.
    cb_first = new QCheckBox(QStringLiteral("cb_first"), m_content);
    cb_first->setObjectName(QStringLiteral("cb_first"));
    // Uses the same rectangle that TemplateGeometry reports, so the connection boxes line up with
    // it.
    cb_first->setGeometry(kTemplate);
    cb_first->hide();

    bbtn_set = new QPushButton(QStringLiteral("Rendben"), this);
    SetIconWhenShown(bbtn_set, QStyle::SP_DialogOkButton);
    bbtn_set->setObjectName(QStringLiteral("bbtn_set"));
    bbtn_set->setGeometry(8, 251, 153, 25);
    bbtn_set->setDefault(true);
    bbtn_back = new QPushButton(QStringLiteral("Vissza"), this);
    SetIconWhenShown(bbtn_back, QStyle::SP_ArrowBack);
    bbtn_back->setObjectName(QStringLiteral("bbtn_back"));
    bbtn_back->setGeometry(240, 251, 153, 25);
    connect(bbtn_set, &QPushButton::clicked, this, &Tf_netparam::bbtn_setClick);
    connect(bbtn_back, &QPushButton::clicked, this, &Tf_netparam::bbtn_backClick);
}

TCheckBoxTemplate Tf_netparam::TemplateGeometry() const
{
    return {kTemplate.x(), kTemplate.y(), kTemplate.width(), kTemplate.height()};
}

TConnectionCheckBox *Tf_netparam::CreateCheckBox(const QString &caption, int left, int top, int width, int height)
{
    auto *box = new WrappedCheckBox(caption, m_content);
    // The new box is already a direct child, so the count includes it: the first box is named
    // cb_conn_0.
    box->setObjectName(
        QStringLiteral("cb_conn_%1").arg(m_content->findChildren<WrappedCheckBox *>(Qt::FindDirectChildrenOnly).size() - 1));
    box->setGeometry(left, top, width, height);
    // A box made while the content is hidden shows with it; showing it now
    // would lay out (and measure) its caption before the first broadcast.
    if (m_content->isVisible())
        box->show();
    // Grows to cover the box plus a 5-pixel margin and never shrinks. A box at top 111 with height
    // 49 makes the content at least 165 high.
    m_content->resize(qMax(m_content->width(), left + width + 5), qMax(m_content->height(), top + height + 5));
    return box;
}

void Tf_netparam::bbtn_setClick()
{
    // Only closes with the OK answer; the boxes' states are not applied here.
    CloseWith(AnswerOk);
}

} // namespace ardel
