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

// A field kept in the settings file under option.
template <typename T> std::function<QString()> optionText(const SettingKey<T>& option)
{
    return [&option] { return QVariant::fromValue(Settings::instance().value(option)).toString(); };
}

std::function<void(const QString&)> storeOption(const SettingKey<QString>& option)
{
    return [&option](const QString& text) { Settings::instance().setValue(option, text.trimmed()); };
}

QString noProblem(const QString&)
{
    return {};
}

QString addressCheck(const QString& text)
{
    return text.trimmed().isEmpty() ? QString() : addressProblem(text);
}

QString robotAddressCheck(const QString& text)
{
    return text.trimmed().isEmpty() ? QString() : robotAddressProblem(text);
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

    auto secret = [this](const QString& name) {
        return Field{Channel::WeCom, [this, name] { return m_secrets.value(name); },
                     [this, name](const QString& text) { m_secrets.setValue(name, text.trimmed()); },
                     noProblem};
    };
    auto secretAddress = [&](const QString& name) {
        Field field = secret(name);
        field.problem = robotAddressCheck;
        return field;
    };

    for (Channel channel : AllChannels) {
        auto* group = new QGroupBox(channelCaption(channel), this);
        auto* form = new QFormLayout(group);
        switch (channel) {
        case Channel::WeCom:
            addField(form, channel, QStringLiteral("网络钩子地址"), SecretName::WeComAddress,
                     secretAddress(SecretName::WeComAddress), true);
            break;
        case Channel::DingTalk:
            addField(form, channel, QStringLiteral("网络钩子地址"), SecretName::DingTalkAddress,
                     secretAddress(SecretName::DingTalkAddress), true);
            addField(form, channel, QStringLiteral("加签密钥（可选）"), SecretName::DingTalkSecret,
                     secret(SecretName::DingTalkSecret), true);
            break;
        case Channel::Feishu:
            addField(form, channel, QStringLiteral("网络钩子地址"), SecretName::FeishuAddress,
                     secretAddress(SecretName::FeishuAddress), true);
            addField(form, channel, QStringLiteral("签名密钥（可选）"), SecretName::FeishuSecret,
                     secret(SecretName::FeishuSecret), true);
            break;
        case Channel::Ntfy:
            addField(form, channel, QStringLiteral("服务器地址"), Option::NotifyNtfyServer.key,
                     {channel, optionText(Option::NotifyNtfyServer), storeOption(Option::NotifyNtfyServer),
                      addressCheck},
                     false);
            addField(form, channel, QStringLiteral("主题"), SecretName::NtfyTopic,
                     secret(SecretName::NtfyTopic), true);
            addField(form, channel, QStringLiteral("访问令牌（可选）"), SecretName::NtfyToken,
                     secret(SecretName::NtfyToken), true);
            break;
        case Channel::Webhook: {
            // Shows the address that an earlier version kept in the settings file until it has moved.
            Field field = secret(SecretName::WebhookAddress);
            field.read = [this] { return channelConfig(Channel::Webhook, m_secrets).address; };
            field.problem = addressCheck;
            addField(form, channel, QStringLiteral("地址"), SecretName::WebhookAddress, field, true);
            break;
        }
        case Channel::Email: {
            addField(form, channel, QStringLiteral("SMTP 服务器"), Option::NotifySmtpHost.key,
                     {channel, optionText(Option::NotifySmtpHost), storeOption(Option::NotifySmtpHost),
                      [](const QString& text) {
                          return text.trimmed().isEmpty() ? QString() : hostProblem(text);
                      }},
                     false);
            addField(form, channel, QStringLiteral("端口"), Option::NotifySmtpPort.key,
                     {channel, optionText(Option::NotifySmtpPort),
                      [](const QString& text) {
                          Settings::instance().setValue(Option::NotifySmtpPort, text.toInt());
                      },
                      [](const QString& text) { return portProblem(text.toInt()); }},
                     false);
            m_security = new QComboBox(group);
            m_security->addItems({QStringLiteral("STARTTLS"), QStringLiteral("TLS")});
            form->addRow(QStringLiteral("加密"), m_security);
            connect(m_security, &QComboBox::currentIndexChanged, this, [](int index) {
                runHandler([index] { Settings::instance().setValue(Option::NotifySmtpTls, index == 1); });
            });
            addField(
                form, channel, QStringLiteral("用户名"), Option::NotifySmtpUser.key,
                {channel, optionText(Option::NotifySmtpUser), storeOption(Option::NotifySmtpUser), noProblem},
                false);
            addField(form, channel, QStringLiteral("密码"), SecretName::MailPassword,
                     secret(SecretName::MailPassword), true);
            addField(form, channel, QStringLiteral("发件人"), Option::NotifySmtpSender.key,
                     {channel, optionText(Option::NotifySmtpSender), storeOption(Option::NotifySmtpSender),
                      noProblem},
                     false);
            addField(form, channel, QStringLiteral("收件人（逗号分隔）"), Option::NotifySmtpRecipients.key,
                     {channel, optionText(Option::NotifySmtpRecipients),
                      storeOption(Option::NotifySmtpRecipients), noProblem},
                     false);
            break;
        }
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

QLineEdit* NotifyPanel::addField(QFormLayout* form, Channel channel, const QString& caption,
                                 const QString& name, Field field, bool secret)
{
    auto* edit = new QLineEdit(form->parentWidget());
    edit->setObjectName(name);
    if (secret) {
        edit->setEchoMode(QLineEdit::PasswordEchoOnEdit);
        QAction* reveal = edit->addAction(eyeIcon(), QLineEdit::TrailingPosition);
        reveal->setCheckable(true);
        reveal->setToolTip(QStringLiteral("显示"));
        connect(reveal, &QAction::toggled, edit, [edit, reveal](bool shown) {
            edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::PasswordEchoOnEdit);
            reveal->setToolTip(shown ? QStringLiteral("隐藏") : QStringLiteral("显示"));
        });
        m_reveals.insert(name, reveal);
    }
    field.channel = channel;
    form->addRow(caption, edit);
    m_fields.insert(name, edit);
    m_fieldRoles.insert(edit, field);
    connect(edit, &QLineEdit::editingFinished, this,
            [this, edit] { runHandler([this, edit] { keep(edit); }); });
    return edit;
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
    const Field& field = m_fieldRoles[edit];
    const QString problem = field.problem(edit->text());
    if (!problem.isEmpty()) {
        m_answers.value(field.channel)->setText(QStringLiteral("未保存：") + problem);
        return;
    }
    if (field.read() != edit->text().trimmed())
        field.store(edit->text());
}

void NotifyPanel::showOptions()
{
    for (auto it = m_fieldRoles.cbegin(); it != m_fieldRoles.cend(); ++it) {
        if (it.key()->hasFocus())
            continue;
        const QSignalBlocker blocker(it.key());
        it.key()->setText(it.value().read());
    }
    const QSignalBlocker blocker(m_security);
    m_security->setCurrentIndex(Settings::instance().value(Option::NotifySmtpTls) ? 1 : 0);
    showStoreState();
    showWarnings();
}

void NotifyPanel::showWarnings()
{
    for (Channel channel : {Channel::Ntfy, Channel::Webhook}) {
        const QString text = clearTextWarning(channelConfig(channel, m_secrets).address);
        m_warnings.value(channel)->setText(text);
        m_warnings.value(channel)->setVisible(!text.isEmpty());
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
