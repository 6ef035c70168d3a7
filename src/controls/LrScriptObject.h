#pragma once

#include "core/ScriptAsking.h"

#include <QObject>
#include <QStringList>
#include <optional>

class Lumaroth;

// What user scripts see as the object `lr`: the main window's public members
// and nothing else of it. Packet texts travel as strings whose character
// codes are the byte values.
class LrScriptObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool useUSB READ useUSB)
    Q_PROPERTY(bool useCOMRedirector READ useCOMRedirector)
    Q_PROPERTY(QStringList CommsOutputbox READ CommsOutputbox)
    Q_PROPERTY(bool SystemShutdown READ SystemShutdown WRITE setSystemShutdown)
    Q_PROPERTY(bool RunWatchDog READ RunWatchDog)
    Q_PROPERTY(QString PathtoDB READ PathtoDB)
    Q_PROPERTY(bool WaitTimeisup READ WaitTimeisup)
    Q_PROPERTY(QString M1 READ M1)
    Q_PROPERTY(QString M2 READ M2)
    Q_PROPERTY(QString M3 READ M3)
    Q_PROPERTY(QString M4 READ M4)
    Q_PROPERTY(QString M5 READ M5)
    Q_PROPERTY(QString M6 READ M6)
    Q_PROPERTY(QString M7 READ M7)
    Q_PROPERTY(QString M8 READ M8)
    Q_PROPERTY(QString M9 READ M9)
    Q_PROPERTY(QString M10 READ M10)
    Q_PROPERTY(QString M11 READ M11)
    Q_PROPERTY(QString M12 READ M12)
    Q_PROPERTY(QString M13 READ M13)
    Q_PROPERTY(QString M14 READ M14)
    Q_PROPERTY(QString M15 READ M15)
    Q_PROPERTY(QString M16 READ M16)
    Q_PROPERTY(QString M17 READ M17)
    Q_PROPERTY(QString M18 READ M18)
    Q_PROPERTY(QString M19 READ M19)
    Q_PROPERTY(QString M20 READ M20)
    Q_PROPERTY(QString M21 READ M21)
    Q_PROPERTY(QString M22 READ M22)
    Q_PROPERTY(QString M23 READ M23)
    Q_PROPERTY(QString M24 READ M24)
    Q_PROPERTY(QString M25 READ M25)
    Q_PROPERTY(QString M26 READ M26)
    Q_PROPERTY(QString M27 READ M27)
    Q_PROPERTY(QString M28 READ M28)
    Q_PROPERTY(QString M29 READ M29)
    Q_PROPERTY(QString M30 READ M30)

public:
    explicit LrScriptObject(Lumaroth& window);

    bool useUSB() const;
    bool useCOMRedirector() const;
    QStringList CommsOutputbox() const;
    bool SystemShutdown() const;
    void setSystemShutdown(bool on);
    bool RunWatchDog() const;
    QString PathtoDB() const;
    bool WaitTimeisup() const;
    // The macro running in engine slot n (1 to 30), empty when the slot is free.
    QString slot(int n) const;
    QString M1() const { return slot(1); }
    QString M2() const { return slot(2); }
    QString M3() const { return slot(3); }
    QString M4() const { return slot(4); }
    QString M5() const { return slot(5); }
    QString M6() const { return slot(6); }
    QString M7() const { return slot(7); }
    QString M8() const { return slot(8); }
    QString M9() const { return slot(9); }
    QString M10() const { return slot(10); }
    QString M11() const { return slot(11); }
    QString M12() const { return slot(12); }
    QString M13() const { return slot(13); }
    QString M14() const { return slot(14); }
    QString M15() const { return slot(15); }
    QString M16() const { return slot(16); }
    QString M17() const { return slot(17); }
    QString M18() const { return slot(18); }
    QString M19() const { return slot(19); }
    QString M20() const { return slot(20); }
    QString M21() const { return slot(21); }
    QString M22() const { return slot(22); }
    QString M23() const { return slot(23); }
    QString M24() const { return slot(24); }
    QString M25() const { return slot(25); }
    QString M26() const { return slot(26); }
    QString M27() const { return slot(27); }
    QString M28() const { return slot(28); }
    QString M29() const { return slot(29); }
    QString M30() const { return slot(30); }

    Q_INVOKABLE QString PresetString(int area, int preset) const;
    Q_INVOKABLE QString ChannelString(int area, int channel) const;
    Q_INVOKABLE QString AreaString(int area) const;
    Q_INVOKABLE bool SendCustomCode(const QString& HexText);
    Q_INVOKABLE bool SendChannelAtLevel(int Area, int Channel, int Level, int Fade);
    // Waits while the station works. A reaction of the script's promises
    // that comes due meanwhile runs inside the wait, and may wait in turn:
    // the script's waits nest at most kMostNestedWaits deep (each holds a
    // part of the thread's stack), and one past that returns at once, which
    // the monitor says once a run.
    Q_INVOKABLE void Waitfor(int millisec);
    static constexpr int kMostNestedWaits = 16;
    Q_INVOKABLE void RunMacro(const QString& MacrotoRun);
    Q_INVOKABLE void CancelThisMacro(const QString& Macro);
    Q_INVOKABLE void CancelAllMacros(const QString& CallingMacro);
    Q_INVOKABLE void EnableMacro(const QString& macroname, bool TrueFalse);
    Q_INVOKABLE void sendRS232(const QString& packetText);
    Q_INVOKABLE void ProcessIncomingRS232(const QString& received);
    Q_INVOKABLE void CommsTimeoutTimer_Timer();
    Q_INVOKABLE void GetCommsMethod();
    Q_INVOKABLE void GetServerVersion(const QString& reply);
    Q_INVOKABLE void GetSensorstoLog();
    Q_INVOKABLE void GetAreaPresetEvents();
    Q_INVOKABLE void GetCustomCodeEvents();
    Q_INVOKABLE void GetIndicatorChanges();
    Q_INVOKABLE void GetAreaPresetNames();
    Q_INVOKABLE int GetPresetforArea(int Area) const;
    Q_INVOKABLE void BringDatabaseUptoDate();
    Q_INVOKABLE void GetButtonLabels();
    Q_INVOKABLE void GetButtonChanges();
    Q_INVOKABLE void ButtonChange(int Area, int Preset, const QString& CustomCode);
    Q_INVOKABLE void Command1_Click(int Index);
    Q_INVOKABLE void RightMouseonButton(int Index);
    Q_INVOKABLE void emailthis(const QString& email);

private:
    // One call of the running script into the station, for its lifetime;
    // false for a call of a script that has been stopped, which does
    // nothing: what was interrupted may have been the reading of its own
    // arguments (a toString of the script's that never returned), and the
    // values it got then are not what the script meant. While the call runs,
    // a box it raises is the script's (Lumaroth shows one a run).
    class Entered {
    public:
        explicit Entered(const LrScriptObject& lr);
        explicit operator bool() const { return m_call.has_value(); }

    private:
        std::optional<ScriptAsking::Call> m_call;
    };

    // Marks a call of the running script that may queue a macro run or a
    // message: what it queues is the script's, and goes when it is stopped.
    // Not Waitfor: what runs during a wait is other work.
    ScriptAsking::Call asking() const;

    Lumaroth& m_window;
    // The script's waits under way, and whether the one past the most was said.
    int m_waits = 0;
    bool m_tooDeepSaid = false;
    // The script run whose sendRS232 of a text that is no message was said on
    // the monitor; its later ones go to the debug trace.
    std::optional<ScriptAsking::Run> m_refusedTextSaid;
};
