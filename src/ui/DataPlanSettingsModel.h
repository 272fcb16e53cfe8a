#pragma once

#include <QObject>
#include <QString>

namespace brimly {

class AppSettings;

// The "Data Plan" section of the settings sheet. The two fields keep the text as typed; a
// value that does not parse or is out of range is refused with a message and the stored one
// stays as it was.
class DataPlanSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QString allowanceText READ allowanceText WRITE setAllowanceText NOTIFY allowanceChanged)
    Q_PROPERTY(QString allowanceError READ allowanceError NOTIFY allowanceChanged)
    Q_PROPERTY(QString resetDayText READ resetDayText WRITE setResetDayText NOTIFY resetDayChanged)
    Q_PROPERTY(QString resetDayError READ resetDayError NOTIFY resetDayChanged)
    Q_PROPERTY(bool countsUpload READ countsUpload WRITE setCountsUpload NOTIFY countsUploadChanged)
    Q_PROPERTY(QString caption READ caption CONSTANT)

public:
    explicit DataPlanSettingsModel(AppSettings &settings, QObject *parent = nullptr);

    bool enabled() const;
    void setEnabled(bool value);
    QString allowanceText() const { return m_allowanceText; }
    void setAllowanceText(const QString &text);
    QString allowanceError() const { return m_allowanceError; }
    QString resetDayText() const { return m_resetDayText; }
    void setResetDayText(const QString &text);
    QString resetDayError() const { return m_resetDayError; }
    bool countsUpload() const;
    void setCountsUpload(bool value);
    QString caption() const;

public Q_SLOTS:
    // The fields start again from the stored values (when the sheet appears).
    void reload();

Q_SIGNALS:
    void enabledChanged();
    void allowanceChanged();
    void resetDayChanged();
    void countsUploadChanged();

private:
    AppSettings &m_settings;
    QString m_allowanceText;
    QString m_allowanceError;
    QString m_resetDayText;
    QString m_resetDayError;
};

} // namespace brimly
