#pragma once

#include "notify/Channels.h"

namespace korvane {

class SecretStore;

// The names of the secrets in the secret store.
namespace SecretName {
inline const QString WeComAddress = QStringLiteral("wecom/address");
inline const QString DingTalkAddress = QStringLiteral("dingtalk/address");
inline const QString DingTalkSecret = QStringLiteral("dingtalk/secret");
inline const QString FeishuAddress = QStringLiteral("feishu/address");
inline const QString FeishuSecret = QStringLiteral("feishu/secret");
inline const QString NtfyTopic = QStringLiteral("ntfy/topic");
inline const QString NtfyToken = QStringLiteral("ntfy/token");
inline const QString WebhookAddress = QStringLiteral("webhook/address");
inline const QString MailPassword = QStringLiteral("email/password");
inline const QStringList All{WeComAddress, DingTalkAddress, DingTalkSecret, FeishuAddress, FeishuSecret,
                             NtfyTopic,    NtfyToken,       WebhookAddress, MailPassword};
} // namespace SecretName

// What a field of a channel holds as it stands: a secret from the store (or the settings file's copy an
// earlier version kept, until it has moved), an option from the settings.
QString keptText(const ChannelField& field, const SecretStore& secrets);

// A channel's configuration as it stands: the options from the settings, the secrets from the store.
// The JSON webhook's address that earlier versions kept in the settings file counts until it is moved.
ChannelConfig channelConfig(Channel channel, const SecretStore& secrets);

// Whether the sound and the popup keep quiet at moment, in the hours the user gave them too; hours that
// are not readable keep nothing quiet.
bool soundAndPopupQuietAt(const QDateTime& moment);

// Moves the JSON webhook's address from the settings file into the secret store, once the store answers:
// the file keeps it (and it keeps working) until the store has taken it. Call when the store is loaded.
void moveWebhookAddress(SecretStore& secrets);
// Removes the settings file's copy of the webhook address once the store has kept name.
void forgetMovedWebhookAddress(const QString& name);

} // namespace korvane
