#include "notify/NotifyPanel.h"

#include "core/Handlers.h"
#include "core/Settings.h"
#include "notify/ChannelSettings.h"
#include "notify/Notifier.h"
#include "notify/SecretStore.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace korvane {

namespace {
// An open eye, drawn in the text colour: the desktop's icon themes do not all have one.
QIcon eyeIcon()
{
    QPixmap eye(16, 16);
    eye.fill(Qt::transparent);
    QPainter painter(&eye);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = QApplication::palette().color(QPalette::Text);
    painter.setPen(QPen(ink, 1.5));
    QPainterPath lids;
    lids.moveTo(1.5, 8);
    lids.quadTo(8, 1, 14.5, 8);
    lids.quadTo(8, 15, 1.5, 8);
    painter.drawPath(lids);
    painter.setBrush(ink);
    painter.drawEllipse(QPointF(8, 8), 2.5, 2.5);
    return QIcon(eye);
}

} // namespace

NotifyPanel::NotifyPanel(Notifier& notifier, SecretStore& secrets, QWidget* parent)
    : QWidget(parent), m_notifier(notifier), m_secrets(secrets)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_storeState = new QLabel(this);
    m_storeState->setWordWrap(true);
    layout->addWidget(m_storeState);
    m_problem = new QLabel(this);
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #b00020;"));
    layout->addWidget(m_problem);

    for (const ChannelSpec& channelTraits : channelSpecs()) {
        const Channel channel = channelTraits.channel;
        auto* group = new QGroupBox(channelTraits.caption, this);
        auto* form = new QFormLayout(group);
        for (const ChannelField& field : channelTraits.fields) {
            if (field.kind == ChannelField::Kind::Security)
                addSecurity(form, field);
            else if (field.shown())
                addField(form, channel, field);
        }
        auto* warning = new QLabel(group);
        warning->setWordWrap(true);
        warning->setVisible(false);
        form->addRow(warning);
        m_warnings.insert(channel, warning);
        auto* row = new QHBoxLayout;
        auto* test = new QPushButton(QStringLiteral("测试"), group);
        auto* answer = new QLabel(notifier.lastAnswer(channel), group);
        answer->setWordWrap(true);
        row->addWidget(test);
        row->addWidget(answer, 1);
        form->addRow(row);
        m_tests.insert(channel, test);
        m_answers.insert(channel, answer);
        connect(test, &QPushButton::clicked, this, [this, channel] {
            runHandler([this, channel] {
                // A field still being typed in counts as entered.
                if (auto* edit = qobject_cast<QLineEdit*>(focusWidget()))
                    keep(edit);
                m_notifier.sendTest(channel);
            });
        });
        layout->addWidget(group);
    }
    addSoundAndPopup(layout);

    connect(&notifier, &Notifier::answered, this,
            [this](Channel channel, const QString& text) { m_answers.value(channel)->setText(text); });
    connect(&notifier, &Notifier::problemChanged, this, [this](const QString& text) {
        m_problem->setText(text);
        m_problem->setVisible(!text.isEmpty());
    });
    m_problem->setText(notifier.problem());
    m_problem->setVisible(!notifier.problem().isEmpty());
    connect(&secrets, &SecretStore::changed, this, [this] { showOptions(); });
    connect(&Settings::instance(), &Settings::changed, this, [this] { showOptions(); });
    showOptions();
}

void NotifyPanel::addField(QFormLayout* form, Channel channel, const ChannelField& field)
{
    auto* edit = new QLineEdit(form->parentWidget());
    edit->setObjectName(field.name);
    if (field.secret()) {
        edit->setEchoMode(QLineEdit::PasswordEchoOnEdit);
        QAction* reveal = edit->addAction(eyeIcon(), QLineEdit::TrailingPosition);
        reveal->setCheckable(true);
        reveal->setToolTip(QStringLiteral("显示"));
        connect(reveal, &QAction::toggled, edit, [edit, reveal](bool shown) {
            edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::PasswordEchoOnEdit);
            reveal->setToolTip(shown ? QStringLiteral("隐藏") : QStringLiteral("显示"));
        });
        m_reveals.insert(field.name, reveal);
    }
    edit->setPlaceholderText(field.placeholder);
    form->addRow(field.caption, edit);
    m_fields.insert(field.name, edit);
    m_fieldRoles.insert(edit, {channel, field});
    connect(edit, &QLineEdit::editingFinished, this,
            [this, edit] { runHandler([this, edit] { keep(edit); }); });
}

void NotifyPanel::addSecurity(QFormLayout* form, const ChannelField& field)
{
    m_security = new QComboBox(form->parentWidget());
    m_security->addItems({QStringLiteral("STARTTLS"), QStringLiteral("TLS")});
    form->addRow(field.caption, m_security);
    m_securityField = field;
    connect(m_security, &QComboBox::currentIndexChanged, this, [this](int index) {
        runHandler([this, index] {
            m_securityField.storeOption(index == 1 ? QStringLiteral("true") : QStringLiteral("false"));
        });
    });
}

void NotifyPanel::addSoundAndPopup(QVBoxLayout* layout)
{
    auto* group = new QGroupBox(QStringLiteral("声音和弹窗"), this);
    auto* form = new QFormLayout(group);
    m_soundQuietHours = new QLineEdit(group);
    m_soundQuietHours->setObjectName(QString::fromLatin1(Option::SoundAndPopupQuietHours.key));
    m_soundQuietHours->setPlaceholderText(
        QStringLiteral("如 23:00-08:00：其间只为网页出错响铃弹窗；留空则照常"));
    form->addRow(QStringLiteral("也遵守免打扰时段"), m_soundQuietHours);
    m_soundAnswer = new QLabel(group);
    m_soundAnswer->setWordWrap(true);
    form->addRow(m_soundAnswer);
    layout->addWidget(group);
    connect(m_soundQuietHours, &QLineEdit::editingFinished, this,
            [this] { runHandler([this] { keepSoundAndPopupHours(); }); });
}

void NotifyPanel::keepSoundAndPopupHours()
{
    const QString text = m_soundQuietHours->text().trimmed();
    if (const Expected<> valid = validQuietHours(text); !valid) {
        m_soundAnswer->setText(QStringLiteral("未保存：") + valid.error());
        return;
    }
    m_soundAnswer->clear();
    if (Settings::instance().value(Option::SoundAndPopupQuietHours) != text)
        Settings::instance().setValue(Option::SoundAndPopupQuietHours, text);
}

void NotifyPanel::hideEvent(QHideEvent* event)
{
    for (QAction* reveal : std::as_const(m_reveals))
        reveal->setChecked(false);
    QWidget::hideEvent(event);
}

void NotifyPanel::keep(QLineEdit* edit)
{
    if (!m_fieldRoles.contains(edit))
        return;
    const Role& role = m_fieldRoles[edit];
    if (const Expected<> valid = role.field.check(edit->text()); !valid) {
        m_answers.value(role.channel)->setText(QStringLiteral("未保存：") + valid.error());
        return;
    }
    if (keptText(role.field, m_secrets) == edit->text().trimmed())
        return;
    if (role.field.secret())
        m_secrets.setValue(role.field.name, edit->text().trimmed());
    else
        role.field.storeOption(edit->text());
}

void NotifyPanel::showOptions()
{
    for (auto it = m_fieldRoles.cbegin(); it != m_fieldRoles.cend(); ++it) {
        if (it.key()->hasFocus())
            continue;
        const QSignalBlocker blocker(it.key());
        it.key()->setText(keptText(it.value().field, m_secrets));
    }
    const QSignalBlocker blocker(m_security);
    m_security->setCurrentIndex(keptText(m_securityField, m_secrets) == QLatin1String("true") ? 1 : 0);
    if (!m_soundQuietHours->hasFocus()) {
        const QString kept = Settings::instance().value(Option::SoundAndPopupQuietHours);
        const QSignalBlocker soundBlocker(m_soundQuietHours);
        m_soundQuietHours->setText(kept);
        // Written by hand in the settings file: said, and kept nothing quiet.
        const Expected<> valid = validQuietHours(kept);
        m_soundAnswer->setText(valid ? QString() : valid.error() + QStringLiteral("，未生效"));
    }
    showStoreState();
    showWarnings();
}

void NotifyPanel::showWarnings()
{
    for (const ChannelSpec& channelTraits : channelSpecs()) {
        if (!channelTraits.clearTextAllowed)
            continue;
        const QString text = clearTextWarning(channelConfig(channelTraits.channel, m_secrets).address);
        m_warnings.value(channelTraits.channel)->setText(text);
        m_warnings.value(channelTraits.channel)->setVisible(!text.isEmpty());
    }
}

void NotifyPanel::showStoreState()
{
    if (!m_secrets.loaded())
        m_storeState->setText(QStringLiteral("正在读取系统密钥存储…"));
    else if (!m_secrets.available())
        m_storeState->setText(m_secrets.problem());
    else
        m_storeState->setText(
            QStringLiteral("网络钩子地址（其中带有密钥）、签名密钥、ntfy 主题和令牌、邮件密码保存在系统密钥存储中。"));
}

} // namespace korvane
