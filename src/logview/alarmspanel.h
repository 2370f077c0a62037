#pragma once

#include <QLocale>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

namespace kestrin {

class AlarmWatch;

// The Alarms panel: the open alarms of the site's running bridge, and
// "Acknowledge…", which asks what was done and sends it through the
// bridge's control socket, so the bridge records this user.
class AlarmsPanel final : public QWidget
{
    Q_OBJECT

public:
    AlarmsPanel(AlarmWatch &watch, const QLocale &locale, QWidget *parent = nullptr);

    // The keyboard's way in: the list.
    void takeFocus();

private:
    void refresh();
    void updateButton();
    QStringList chosen() const;
    void acknowledge();

    AlarmWatch &m_watch;
    QLocale m_locale;
    QLabel *m_status;
    QTableWidget *m_table;
    QPushButton *m_button;
    QString m_told; // what the last acknowledgement came to
};

} // namespace kestrin
