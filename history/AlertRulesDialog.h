#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace korvane {

// 提醒条件: the conditions on the figures of one watch's page, kept in alerts/rules, where they may also be
// written by hand. Lists the page's conditions (one naming no figure the page shows says so) and every
// element of alerts/rules that is no condition, with why; adds and removes conditions. Follows changes
// made elsewhere.
class AlertRulesDialog : public QDialog
{
    Q_OBJECT
public:
    // figureKeys: the figures the page shows, as 收入历史 offers them.
    AlertRulesDialog(const QString& page, const QStringList& figureKeys, QWidget* parent = nullptr);

    // One row a condition or a faulty element; each item's data holds its place in alerts/rules.
    QListWidget* rules() const { return m_rules; }
    // Each item's data holds the figure's label.
    QComboBox* figureChoice() const { return m_figure; }
    // Each item's data holds its RuleKind.
    QComboBox* kindChoice() const { return m_kind; }
    QDoubleSpinBox* value() const { return m_value; }
    QLineEdit* hours() const { return m_hours; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* removeButton() const { return m_remove; }

private:
    void fill();
    void add();
    void removeSelected();
    QString unitOf(const QString& label) const;

    QString m_page;
    QStringList m_figureKeys;
    QListWidget* m_rules = nullptr;
    QComboBox* m_figure = nullptr;
    QComboBox* m_kind = nullptr;
    QDoubleSpinBox* m_value = nullptr;
    QLineEdit* m_hours = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
};

} // namespace korvane
