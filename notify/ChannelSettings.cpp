#include "notify/ChannelSettings.h"

#include "core/Settings.h"
#include "notify/SecretStore.h"

namespace korvane {

ChannelConfig channelConfig(Channel channel, const SecretStore& secrets)
{
    const Settings& settings = Settings::instance();
    ChannelConfig config;
    switch (channel) {
    case Channel::WeCom:
        config.address = secrets.value(SecretName::WeComAddress);
        break;
    case Channel::DingTalk:
        config.address = secrets.value(SecretName::DingTalkAddress);
        config.secret = secrets.value(SecretName::DingTalkSecret);
        break;
    case Channel::Feishu:
        config.address = secrets.value(SecretName::FeishuAddress);
        config.secret = secrets.value(SecretName::FeishuSecret);
        break;
    case Channel::Ntfy:
        config.address = settings.value(Option::NotifyNtfyServer);
        config.topic = secrets.value(SecretName::NtfyTopic);
        config.token = secrets.value(SecretName::NtfyToken);
        break;
    case Channel::Webhook:
        config.address = secrets.value(SecretName::WebhookAddress);
        if (config.address.isEmpty())
            config.address = settings.value(Option::NotifyWebhook);
        break;
    case Channel::Email:
        config.host = settings.value(Option::NotifySmtpHost);
        config.port = settings.value(Option::NotifySmtpPort);
        config.implicitTls = settings.value(Option::NotifySmtpTls);
        config.user = settings.value(Option::NotifySmtpUser);
        config.password = secrets.value(SecretName::MailPassword);
        config.sender = settings.value(Option::NotifySmtpSender);
        for (const QString& recipient : settings.value(Option::NotifySmtpRecipients).split(','))
            if (!recipient.trimmed().isEmpty())
                config.recipients.append(recipient.trimmed());
        config.caFile = settings.value(Option::NotifySmtpCaFile);
        break;
    }
    return config;
}

void moveWebhookAddress(SecretStore& secrets)
{
    const QString kept = Settings::instance().value(Option::NotifyWebhook);
    if (kept.isEmpty() || !secrets.loaded() || !secrets.available())
        return;
    // An address already in the store is the newer one; otherwise the file's goes there.
    if (secrets.value(SecretName::WebhookAddress).isEmpty())
        secrets.setValue(SecretName::WebhookAddress, kept.trimmed());
    else if (secrets.wasRead())
        Settings::instance().reset(Option::NotifyWebhook);
}

void forgetMovedWebhookAddress(const QString& name)
{
    if (name == SecretName::WebhookAddress && !Settings::instance().value(Option::NotifyWebhook).isEmpty())
        Settings::instance().reset(Option::NotifyWebhook);
}

} // namespace korvane
