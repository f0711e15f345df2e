#pragma once

#include "notify/Channels.h"

#include <QHash>

#include <QWidget>

class QAction;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace korvane {

class Notifier;
class SecretStore;

// The channels' options for 设置: each channel's fields, its 测试 button and its last answer. A field
// is kept when the user leaves it; secrets go to the secret store, everything else to the settings.
class NotifyPanel : public QWidget
{
    Q_OBJECT
public:
    NotifyPanel(Notifier& notifier, SecretStore& secrets, QWidget* parent = nullptr);

    // Reads every field anew from the settings and the secret store.
    void showOptions();

    QLineEdit* field(const QString& name) const { return m_fields.value(name); }
    QPushButton* testButton(Channel channel) const { return m_tests.value(channel); }
    QLabel* answer(Channel channel) const { return m_answers.value(channel); }
    // The warning under a channel whose address sends in clear text; hidden when there is none.
    QLabel* warning(Channel channel) const { return m_warnings.value(channel); }
    QLabel* storeState() const { return m_storeState; }
    // The notifier's problem(), hidden while there is none.
    QLabel* problem() const { return m_problem; }
    QComboBox* security() const { return m_security; }
    // The hours the sound and the popup keep quiet too, and why what was written there is not kept.
    QLineEdit* soundAndPopupQuietHours() const { return m_soundQuietHours; }
    QLabel* soundAndPopupAnswer() const { return m_soundAnswer; }
    // The eye in a secret field that shows what was typed, while 设置 is open.
    QAction* revealAction(const QString& name) const { return m_reveals.value(name); }

protected:
    // Closed, every secret is masked again.
    void hideEvent(QHideEvent* event) override;

private:
    // What a field edits, and the channel whose answer says why a text was not kept.
    struct Role
    {
        Channel channel = Channel::WeCom;
        ChannelField field;
    };
    void addField(QFormLayout* form, Channel channel, const ChannelField& field);
    void addSecurity(QFormLayout* form, const ChannelField& field);
    void keep(QLineEdit* edit);
    void addSoundAndPopup(QVBoxLayout* layout);
    void keepSoundAndPopupHours();
    void showStoreState();
    void showWarnings();

    Notifier& m_notifier;
    SecretStore& m_secrets;
    QHash<QString, QLineEdit*> m_fields;
    QHash<QLineEdit*, Role> m_fieldRoles;
    QHash<QString, QAction*> m_reveals;
    QComboBox* m_security = nullptr;
    ChannelField m_securityField;
    QHash<Channel, QPushButton*> m_tests;
    QHash<Channel, QLabel*> m_answers;
    QHash<Channel, QLabel*> m_warnings;
    QLineEdit* m_soundQuietHours = nullptr;
    QLabel* m_soundAnswer = nullptr;
    QLabel* m_storeState = nullptr;
    QLabel* m_problem = nullptr;
};

} // namespace korvane
