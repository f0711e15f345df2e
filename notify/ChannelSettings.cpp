/*
 * Reads a channel's settings where they now stand: secret fields from the secret store, other
 * fields from the settings file. It also moves the JSON webhook's address from the file into the
 * store, and clears the file's copy once the store holds it.
 */
#include "notify/ChannelSettings.h"

#include "core/AlertRules.h"
#include "core/Settings.h"
#include "notify/SecretStore.h"

namespace korvane {

QString keptText(const ChannelField& field, const SecretStore& secrets)
{
    if (!field.secret())
        return field.readOption();
    const QString kept = secrets.value(field.name);
    // A secret field that has a readOption (the webhook address) falls back to the settings file's
    // copy while the store has none.
    return kept.isEmpty() && field.readOption ? field.readOption() : kept;
}

ChannelConfig channelConfig(Channel channel, const SecretStore& secrets)
{
    ChannelConfig config;
    for (const ChannelField& field : channelSpec(channel).fields)
        field.fill(config, keptText(field, secrets));
    return config;
}

bool soundAndPopupQuietAt(const QDateTime& moment)
{
    const std::optional<RuleHours> hours =
        readHours(Settings::instance().value(Option::SoundAndPopupQuietHours));
    return hours && hours->contains(moment.time());
}

void moveWebhookAddress(SecretStore& secrets)
{
    const QString kept = Settings::instance().value(Option::NotifyWebhook);
    // Without a loaded and available store, the file's copy stays where it is and keeps the
    // webhook working.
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
