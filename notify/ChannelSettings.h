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
inline const QString MailPassword = QStringLiteral("email/password");
inline const QStringList All{WeComAddress, DingTalkAddress, DingTalkSecret, FeishuAddress,
                             FeishuSecret, NtfyTopic,       MailPassword};
} // namespace SecretName

// A channel's configuration as it stands: the options from the settings, the secrets from the store.
ChannelConfig channelConfig(Channel channel, const SecretStore& secrets);

} // namespace korvane
