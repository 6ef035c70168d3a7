/*
 * Checks the comms page from the naming of serial ports to the saved row. A test prepares the
 * Comms row, the user settings or pseudo-terminals linked as numbered ports, then reloads the
 * form, since ports are probed and boxes filled at load. It then works the widgets and reads the
 * outcome from the widgets, the live configuration, the message boxes or the database. The save
 * tests add two fake servers on this machine, told apart by port, which record the poll sent to
 * them. Most tests are tables of cases that share one database, so the starting row is set again
 * where one case could colour the next.
 */
#include "ConfigPageFixture.h"

#include "config/ConfigCommsPage.h"
#include "config/ServerSockets.h"
#include "core/LocalNetwork.h"
#include "netlink/ComPortNumbering.h"
#include "support/FakeServer.h"
#include "support/PtyNode.h"
#include "support/ShownText.h"
#include "support/WaitUntil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <functional>

namespace {

using CommsPageTest = ConfigPageTest;

// Gives the texts as the operator sees them, so the mark on a port that cannot be opened is part
// of the entry.
QStringList entries(QComboBox* combo) {
    QStringList all;
    for (int i = 0; i < combo->count(); ++i)
        all << combo->itemText(i);
    return all;
}

TEST(ComPortNumbering, PortNIsTheNthSerialDevice) {
    // Ports count from 1 and devices from 0, so port 16 is ttyS15. Port 0 has no device and gives
    // an empty string.
    EXPECT_EQ(ComPortNumbering::comPortDevice(1), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(ComPortNumbering::comPortDevice(16), QStringLiteral("/dev/ttyS15"));
    EXPECT_EQ(ComPortNumbering::comPortDevice(0), QString());
    // The second argument replaces the usual device prefix; the number is still one less than the
    // port, so port 3 gives ttyS2.
    EXPECT_EQ(ComPortNumbering::comPortDevice(3, QStringLiteral("/tmp/p/ttyS")),
              QStringLiteral("/tmp/p/ttyS2"));
    // A setting that is a number, blanks around it allowed, becomes the device of that port. A
    // path passes through as it is, and an empty setting stays empty.
    EXPECT_EQ(ComPortNumbering::comPortSettingDevice(QStringLiteral(" 4 ")), QStringLiteral("/dev/ttyS3"));
    EXPECT_EQ(ComPortNumbering::comPortSettingDevice(QStringLiteral("/dev/ttyUSB0")),
              QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(ComPortNumbering::comPortSettingDevice(QString()), QString());
}

// A folder that plays /dev: on-board ports, USB adapters, stable names and
// devices that are no serial ports.
TEST(SerialDevicesTest, ListsThePortsAdaptersAndStableNamesThatExist) {
    QTemporaryDir dev;
    ASSERT_TRUE(dev.isValid());
    const QDir d(dev.path());
    // These are plain files, so the listing can only go by their names. ttyS10 is made before
    // ttyS2 so that neither creation order nor plain text order gives the expected result.
    for (const char* name : {"ttyS0", "ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "tty0", "null", "ttyUSB"})
        QFile(d.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(d.mkpath(QStringLiteral("serial/by-id")));
    // The target is relative to the folder of the link, so two steps up from serial/by-id lead
    // back to the folder that plays /dev.
    ASSERT_TRUE(QFile::link(QStringLiteral("../../ttyUSB0"),
                            d.filePath(QStringLiteral("serial/by-id/usb-Adapter_A1-if00-port0"))));
    QStringList paths;
    QString stableText;
    for (const ComPortNumbering::SerialDevice& device : ComPortNumbering::serialDevices(dev.path())) {
        // Cuts off the temporary folder, whose name differs from run to run.
        paths << QDir(dev.path()).relativeFilePath(device.path);
        if (device.path.contains(QLatin1String("by-id")))
            stableText = device.description;
    }
    // The stable name comes first, then the devices by name with their numbers compared as
    // numbers, so ttyS2 stands before ttyS10. tty0 and null are left out, while ttyUSB without a
    // number is kept.
    EXPECT_EQ(paths,
              (QStringList{QStringLiteral("serial/by-id/usb-Adapter_A1-if00-port0"),
                           QStringLiteral("ttyACM1"), QStringLiteral("ttyS0"), QStringLiteral("ttyS2"),
                           QStringLiteral("ttyS10"), QStringLiteral("ttyUSB"), QStringLiteral("ttyUSB0")}));
    // A stable name says which device it stands for.
    EXPECT_TRUE(stableText.startsWith(QLatin1String("ttyUSB0"))) << stableText.toStdString();
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(ComPortNumbering::serialDevices(d.filePath(QStringLiteral("missing"))).isEmpty());
}

// What the operator chooses or types is what the comms save stores: a listed
// port by its number, any device by its path.
TEST_F(CommsPageTest, APortCanBeChosenOrTypedAndTheMarkIsExplained) {
    PtyNode node;
    // Only port 1 gets a device, so after the reload row 0 can be opened and row 1, port 2,
    // carries the mark. The link must be there before the reload, which does the probing.
    linkPort(1, node.devicePath());
    reload();
    openGate();
    child<QRadioButton>("ComOption")->setChecked(true);
    QComboBox* ports = child<QComboBox>("ComPortCombo");
    ASSERT_TRUE(ports->isEditable());
    // The mark and the numbering say what they mean.
    EXPECT_TRUE(ports->toolTip().contains(QLatin1String("/dev/ttyS(N-1)"))) << ports->toolTip().toStdString();
    EXPECT_TRUE(shownTip(ports->itemData(1, Qt::ToolTipRole).toString())
                    .contains(QLatin1String("could not be opened")));
    // A port that opens has just its device as the tip: port 1 is the prefix followed by 0.
    EXPECT_EQ(shownTip(ports->itemData(0, Qt::ToolTipRole).toString()), portPrefix() + QStringLiteral("0"));

    struct Case {
        const char* what;
        std::function<void(QComboBox*)> choose;
        QString stored;
    };
    // The first two cases reach the same stored value by different ways: picking row 0 and typing
    // 1 both store the number. The last two store the path, with leading blanks removed.
    const Case cases[] = {
        {"listed port 1", [](QComboBox* c) { c->setCurrentIndex(0); }, QStringLiteral("1")},
        {"typed as its number", [](QComboBox* c) { c->setEditText(QStringLiteral("1")); },
         QStringLiteral("1")},
        {"typed path", [&node](QComboBox* c) { c->setEditText(node.devicePath()); }, node.devicePath()},
        {"typed path with blanks",
         [&node](QComboBox* c) { c->setEditText(QStringLiteral("  ") + node.devicePath()); },
         node.devicePath()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A fresh load in each pass drops the choice of the case before.
        reload();
        openGate();
        child<QRadioButton>("ComOption")->setChecked(true);
        k.choose(child<QComboBox>("ComPortCombo"));
        boxes.clear();
        ASSERT_TRUE(form()->OkButton_Click()) << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(value(QStringLiteral("SELECT comport FROM Comms")).toString(), k.stored);
    }
    // Nothing chosen and nothing typed: the operator is told.
    reload();
    openGate();
    child<QRadioButton>("ComOption")->setChecked(true);
    // Clearing the text matters because the load has put the last stored device into the box.
    child<QComboBox>("ComPortCombo")->setEditText(QString());
    boxes.clear();
    EXPECT_FALSE(form()->OkButton_Click());
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral("You need to select a Serial Com Port on the Comms page")});
}

// Ports 1 and 3 free, port 2 held by another program, the rest missing.
TEST_F(CommsPageTest, ProbeMarksPortsThatCannotBeOpenedAndLeavesTheLivePortAlone) {
    PtyNode one, two, three;
    linkPort(1, one.devicePath());
    linkPort(2, two.devicePath());
    linkPort(3, three.devicePath());
    // QSerialPort opens a port for exclusive use, so the probe cannot open port 2 as long as this
    // object holds it. It must therefore live to the end of the test.
    QSerialPort holder;
    holder.setPortName(portPrefix() + QStringLiteral("1"));
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
    exec(QStringLiteral("UPDATE Comms SET comport = '2', useTCP = 0"));

    // The live port open on port 3, then closed.
    QSerialPort& live = net->Comm1();
    // The live port uses the device's own path, while the list reaches the same device through the
    // link of port 3. The page has to see that they are one device, or an open live port would
    // earn port 3 a mark.
    live.setPortName(three.devicePath());
    // Closing the live port and opening it again would leave isOpen() true, so only a count of the
    // closes can show it.
    int closes = 0;
    QObject::connect(&live, &QIODevice::aboutToClose, [&] { ++closes; });
    for (bool openBefore : {true, false}) {
        SCOPED_TRACE(openBefore);
        if (openBefore) {
            ASSERT_TRUE(live.open(QIODevice::ReadWrite));
        }
        // The close at the end of the first pass was counted too and must not carry over into the
        // second.
        closes = 0;
        reload();
        QComboBox* ports = child<QComboBox>("ComPortCombo");
        // Port 1 is free, port 2 is held, port 3 is the live port or free, and 4 to 16 have no
        // device.
        QStringList expected{QStringLiteral("1"), QStringLiteral("2 x"), QStringLiteral("3")};
        for (int p = 4; p <= 16; ++p)
            expected << QString::number(p) + QStringLiteral(" x");
        // Only the numbered ports are compared, since other devices can follow them in the list.
        EXPECT_EQ(entries(ports).mid(0, 16), expected);
        // The stored value is plain 2, and it still selects the entry whose text has the mark.
        EXPECT_EQ(ports->currentText(), QStringLiteral("2 x"));
        EXPECT_EQ(live.isOpen(), openBefore);
        EXPECT_EQ(closes, 0) << "the live port was closed by the load";
        live.close();
    }
    // The live port is still the node's line.
    ASSERT_TRUE(live.open(QIODevice::ReadWrite));
    reload();
    // An open flag does not prove that the line still works, so bytes sent from the node's side
    // have to arrive at the live port.
    ASSERT_TRUE(three.send(QByteArrayLiteral("\x1c\x01")));
    ASSERT_TRUE(waitUntil([&] { return live.bytesAvailable() >= 2; }));
}

TEST_F(CommsPageTest, LoadShowsTheStoredRow) {
    struct Case {
        const char* what;
        const char* set; // SQL assignments for the Comms row
        // The fixture is passed in because the lambdas capture nothing.
        std::function<void(CommsPageTest&)> check;
    };
    // Row indexes are one below the port numbers, so port 5 is index 4. Port 0 matches no row and
    // leaves the combo without a selection, index -1.
    const Case cases[] = {
        {"port 5", "comport = '5'",
         [](CommsPageTest& t) { EXPECT_EQ(t.child<QComboBox>("ComPortCombo")->currentIndex(), 4); }},
        {"port 0", "comport = '0'",
         [](CommsPageTest& t) { EXPECT_EQ(t.child<QComboBox>("ComPortCombo")->currentIndex(), -1); }},
        {"a device path", "comport = '/dev/ttyLumarothTest9'",
         [](CommsPageTest& t) {
             QComboBox* ports = t.child<QComboBox>("ComPortCombo");
             EXPECT_EQ(ports->currentText(), QStringLiteral("/dev/ttyLumarothTest9"));
             // A stored path that is not in the list is added as its last entry, so the setting is
             // shown and not lost.
             EXPECT_EQ(ports->currentIndex(), ports->count() - 1);
         }},
        {"unknown baud", "baud1 = '12345', databits1 = '9', parity1 = 'Even', stopbits1 = '1.5'",
         [](CommsPageTest& t) {
             // Values that are not in the lists fall back to 110, 4 and space. The stop bits of
             // 1.5 are a known value and stay.
             EXPECT_EQ(t.child<QComboBox>("com1baudcombo")->currentText(), QStringLiteral("110"));
             EXPECT_EQ(t.child<QComboBox>("com1databitscombo")->currentText(), QStringLiteral("4"));
             EXPECT_EQ(t.child<QComboBox>("com1paritycombo")->currentText(), QStringLiteral("space"));
             EXPECT_EQ(t.child<QComboBox>("com1stopbitscombo")->currentText(), QStringLiteral("1.5"));
         }},
        {"known lists", "baud1 = '19200', databits1 = '7', parity1 = 'odd', stopbits1 = '2'",
         [](CommsPageTest& t) {
             EXPECT_EQ(t.child<QComboBox>("com1baudcombo")->currentText(), QStringLiteral("19200"));
             EXPECT_EQ(t.child<QComboBox>("com1baudcombo")->count(), 10);
             EXPECT_EQ(t.child<QComboBox>("com1databitscombo")->currentText(), QStringLiteral("7"));
             EXPECT_EQ(t.child<QComboBox>("com1paritycombo")->currentText(), QStringLiteral("odd"));
         }},
        {"gap 12.5", "USB = 1, usbdelay = 12.5",
         [](CommsPageTest& t) {
             // The timer takes whole milliseconds and a half goes to the even number: 12.5 becomes
             // 12 and 13.5 becomes 14. The box keeps the fraction. The 13.5 case leaves USB off,
             // so the interval is set whether USB is on or not.
             EXPECT_EQ(t.ts->timers().USBDelayTimer.interval(), 12);
             EXPECT_EQ(t.child<QLineEdit>("USBDelayTextBox")->text(), QStringLiteral("12.5"));
         }},
        {"gap 13.5", "usbdelay = 13.5",
         [](CommsPageTest& t) { EXPECT_EQ(t.ts->timers().USBDelayTimer.interval(), 14); }},
        {"server with USB", "useTCP = 1, USB = 1, hostname = '10.1.1.1', secondaryhostname = NULL",
         [](CommsPageTest& t) {
             // In server mode the USB tick is locked but keeps its value, and the delay box stays
             // open because USB is on. The serial combo is disabled and greyed, and a NULL
             // secondary name shows as an empty box.
             EXPECT_TRUE(t.child<QRadioButton>("TCPOption")->isChecked());
             EXPECT_FALSE(t.child<QRadioButton>("ComOption")->isChecked());
             EXPECT_TRUE(t.child<QLineEdit>("USBDelayTextBox")->isEnabled());
             EXPECT_FALSE(t.child<QCheckBox>("USBCheck")->isEnabled());
             EXPECT_TRUE(t.child<QCheckBox>("USBCheck")->isChecked());
             EXPECT_TRUE(t.ts->config().USB);
             EXPECT_FALSE(t.child<QComboBox>("ComPortCombo")->isEnabled());
             EXPECT_EQ(t.child<QComboBox>("ComPortCombo")->palette().color(QPalette::Base),
                       QColor(0xE0, 0xE0, 0xE0));
             EXPECT_TRUE(t.child<QLineEdit>("servernametextbox")->isEnabled());
             EXPECT_EQ(t.child<QLineEdit>("servernametextbox")->text(), QStringLiteral("10.1.1.1"));
             EXPECT_EQ(t.child<QLineEdit>("SecondaryServerNameTextbox")->text(), QString());
             EXPECT_TRUE(t.menuItem("tcp")->isChecked());
             EXPECT_FALSE(t.menuItem("Comport")->isChecked());
             EXPECT_FALSE(t.menuItem("DNG100BT")->isChecked());
         }},
        {"serial without USB", "useTCP = 0, USB = 0, UseComPortRedirector = 1",
         [](CommsPageTest& t) {
             // The reverse of the server case: the USB tick can be changed, the delay box is
             // closed because USB is off, and now the server name is the grey one.
             EXPECT_FALSE(t.child<QLineEdit>("USBDelayTextBox")->isEnabled());
             EXPECT_TRUE(t.child<QCheckBox>("USBCheck")->isEnabled());
             EXPECT_FALSE(t.child<QLineEdit>("servernametextbox")->isEnabled());
             EXPECT_EQ(t.child<QLineEdit>("servernametextbox")->palette().color(QPalette::Base),
                       QColor(0xE0, 0xE0, 0xE0));
             EXPECT_TRUE(t.child<QCheckBox>("UseComPortRedirectorCheck")->isChecked());
             EXPECT_TRUE(t.ts->config().UseComPortRedirector);
             EXPECT_TRUE(t.menuItem("Comport")->isChecked());
             EXPECT_FALSE(t.menuItem("tcp")->isChecked());
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Sets every column the cases touch, so a case has to name only what it changes and
        // nothing is left over from the one before.
        exec(QStringLiteral("UPDATE Comms SET useTCP = 0, comport = '1', USB = 0, usbdelay = 25, "
                            "UseComPortRedirector = 0, baud1 = '9600', databits1 = '8', parity1 = 'none', "
                            "stopbits1 = '1', hostname = '', secondaryhostname = ''"));
        exec(QStringLiteral("UPDATE Comms SET ") + QString::fromLatin1(k.set));
        reload();
        openGate();
        k.check(*this);
        // This option and its address box stay disabled in every case, whatever the stored row
        // says.
        EXPECT_FALSE(child<QRadioButton>("DNG100BTOption")->isEnabled());
        EXPECT_FALSE(child<QLineEdit>("DNG100IPTextBox")->isEnabled());
    }
}

TEST_F(CommsPageTest, LocalAddressComesFromTheSettingsOrTheMachine) {
    reload();
    // With no address in the settings the machine's own one is shown, and the server object holds
    // the same.
    EXPECT_EQ(child<QComboBox>("LocalIPCombo")->currentText(), LocalNetwork::LocalIP());
    EXPECT_EQ(net->server().TCPIPLocalIP, LocalNetwork::LocalIP());
    // A value no load would produce, so it shows whether the next load writes here. With an
    // address in the settings only the combo follows it.
    net->server().TCPIPLocalIP = QStringLiteral("kept");
    ts->userSettings().setText(QStringLiteral("LRTCPIPLocalIP"), QStringLiteral("10.9.9.9"));
    reload();
    EXPECT_EQ(child<QComboBox>("LocalIPCombo")->currentText(), QStringLiteral("10.9.9.9"));
    EXPECT_EQ(net->server().TCPIPLocalIP, QStringLiteral("kept"));
}

TEST_F(CommsPageTest, ChecksBoxesAndTheServerOptionActAtOnce) {
    PtyNode node;
    QSerialPort& live = net->Comm1();
    live.setPortName(node.devicePath());
    ASSERT_TRUE(live.open(QIODevice::ReadWrite));
    reload();
    openGate();
    child<QCheckBox>("USBCheck")->setChecked(true);
    // The configuration changes with the tick itself; nothing has been saved at this point.
    EXPECT_TRUE(ts->config().USB);
    EXPECT_TRUE(child<QLineEdit>("USBDelayTextBox")->isEnabled());
    child<QCheckBox>("USBCheck")->setChecked(false);
    EXPECT_FALSE(ts->config().USB);
    child<QCheckBox>("UseComPortRedirectorCheck")->setChecked(true);
    EXPECT_TRUE(ts->config().UseComPortRedirector);

    // Choosing the server frees the port; Cancel does not open it again.
    child<QRadioButton>("TCPOption")->setChecked(true);
    EXPECT_FALSE(live.isOpen());
    EXPECT_FALSE(child<QComboBox>("ComPortCombo")->isEnabled());
    // Going back to serial opens the combo for a choice again, but the port remains closed.
    child<QRadioButton>("ComOption")->setChecked(true);
    EXPECT_TRUE(child<QComboBox>("ComPortCombo")->isEnabled());
    EXPECT_FALSE(live.isOpen());
    reload();
    EXPECT_FALSE(live.isOpen());
}

TEST_F(CommsPageTest, ServerAddressesAreCheckedWhenTheyLoseTheFocus) {
    struct Case {
        const char* ip;
        bool valid;
    };
    // Sixty ones joined by dots, 119 characters, to show that the check puts no such limit on the
    // length.
    QString sixty;
    for (int i = 0; i < 60; ++i)
        sixty += (i ? QStringLiteral(".") : QString()) + QStringLiteral("1");
    // At least four parts are needed and further ones are accepted, so 10.0.0.1.99 passes and
    // 10.0.0 does not. Leading zeros are fine. A first part of 0, a part of 255 and a name that is
    // no number are refused.
    const Case cases[] = {{"192.168.0.10", true},   {"10.0.0.1.99", true}, {"192.168.000.010", true},
                          {"192.168.0.255", false}, {"0.1.2.3", false},    {"10.0.0", false},
                          {"server", false},        {"255.1.1.1", false},  {"1.255.1.1", false}};
    form();
    openGate();
    for (const char* box : {"servernametextbox", "SecondaryServerNameTextbox"}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(box) + " " + k.ip);
            boxes.clear();
            child<QLineEdit>(box)->setText(QString::fromLatin1(k.ip));
            // Setting the text alone checks nothing; the check runs when the box loses the focus.
            leave(child<QLineEdit>(box));
            EXPECT_EQ(child<QLineEdit>(box)->text(), QString::fromLatin1(k.ip)); // never changed
            if (k.valid) {
                EXPECT_TRUE(boxes.shown().isEmpty());
            } else {
                ASSERT_EQ(boxes.texts(),
                          QStringList{QStringLiteral("You have entered an invalid IP number")});
                EXPECT_EQ(boxes.shown()[0].icon, QMessageBox::Information);
            }
        }
        boxes.clear();
        child<QLineEdit>(box)->clear();
        leave(child<QLineEdit>(box));
        EXPECT_TRUE(boxes.shown().isEmpty()); // an empty box is not checked
    }
    // Called directly, since this is about the check itself and not about the focus.
    EXPECT_TRUE(form()->commsPage()->CheckValidIPQuad(sixty));
}

TEST_F(CommsPageTest, ReleaseRateIsKeptInRangeAndAppliedWhenTheBoxLosesTheFocus) {
    struct Case {
        const char* typed;
        const char* shown;
        int ms;
    };
    // The rate is held between 50 and 300, and an empty box or plain text ends at 50. The box
    // keeps a fraction within the range, while the timer gets whole milliseconds with halves going
    // to the even number: 99.5 and 100.5 both give 100.
    const Case cases[] = {{"500", "300", 300}, {"20", "50", 50},      {"", "50", 50},
                          {"abc", "50", 50},   {"99.5", "99.5", 100}, {"100.5", "100.5", 100},
                          {"120", "120", 120}};
    form();
    openGate();
    QLineEdit* box = child<QLineEdit>("ReleaserateTextBox");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        box->setText(QString::fromLatin1(k.typed));
        leave(box);
        EXPECT_EQ(box->text(), QString::fromLatin1(k.shown));
        EXPECT_EQ(ts->timers().RS232outboxTimer.interval(), k.ms);
    }
}

// Sockets that fail as a machine without TCP/IP or a server name that is not
// found would.
class FailingSockets : public ServerSockets {
public:
    // The two codes are returned for every call, whatever the address or port. A 0 lets that step
    // succeed, so a test can choose which of the two fails.
    FailingSockets(int bindError, int sendError) : m_bind(bindError), m_send(sendError) {}
    int bind(int, const QString&, quint16) override { return m_bind; }
    int send(int, const QString&, quint16, const QByteArray&) override { return m_send; }
    // A fixed answer, so that a save which gets past the bind has a local address to work with.
    QString localAddress(int) const override { return QStringLiteral("127.0.0.1"); }
    QString localHostName() const override { return QStringLiteral("here"); }

private:
    int m_bind, m_send;
};

class CommsSaveTest : public ConfigPageTest {
public:
    void SetUp() override {
        // The base must run first, since it sets up the station whose settings are changed below.
        ConfigPageTest::SetUp();
        UserSettings& u = ts->userSettings();
        u.setText(QStringLiteral("PrimaryServerPort"), QString::number(primary.port()));
        u.setText(QStringLiteral("SecondaryServerPort"), QString::number(secondary.port()));
        // The local ports are chosen free at run time, so a port in use on the machine does not
        // make the bind fail.
        u.setText(QStringLiteral("PrimaryLocalPort"), QString::number(FakeServer::freePort()));
        u.setText(QStringLiteral("SecondaryLocalPort"), QString::number(FakeServer::freePort()));
    }
    // The page switched to the server method with the given boxes.
    void chooseServer(const QString& primaryBox, const QString& secondaryBox, const QString& local) {
        // The reload comes first because it fills the boxes from the stored row and would
        // overwrite what is set below.
        reload();
        openGate();
        child<QRadioButton>("TCPOption")->setChecked(true);
        child<QLineEdit>("servernametextbox")->setText(primaryBox);
        child<QLineEdit>("SecondaryServerNameTextbox")->setText(secondaryBox);
        child<QComboBox>("LocalIPCombo")->setCurrentText(local);
    }
    QByteArray poll(const QString& address) const {
        // The whole message, byte for byte, with two blanks before HOSTIP. The tests compare for
        // equality, so any change to the spacing or the markers shows up.
        return (QStringLiteral("POLL:  HOSTNAME:") + LocalNetwork::localHostName() +
                QStringLiteral("ENDHOSTNAME  HOSTIP:") + address + QStringLiteral("ENDHOSTIP"))
            .toLatin1();
    }

    // The servers exist before SetUp runs, which needs their port numbers.
    FakeServer primary;
    FakeServer secondary;
};

TEST_F(CommsSaveTest, ServerModeAnnouncesTheStationToEachServerAndStoresTheRow) {
    chooseServer(QStringLiteral("127.0.0.1"), QString(), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(form()->OkButton_Click());
    // The poll is received in the event loop, so it is not there yet when the save returns.
    ASSERT_TRUE(waitUntil([&] { return !primary.received().isEmpty(); }));
    EXPECT_EQ(primary.received(), QList<QByteArray>{poll(QStringLiteral("127.0.0.1"))});
    // Only the server that was named is waited for; the empty secondary box leaves the second
    // timer idle.
    EXPECT_TRUE(ts->timers().WaitForOKfromServerTimer.isActive());
    EXPECT_FALSE(ts->timers().WaitForOKfromSecondaryServerTimer.isActive());
    EXPECT_EQ(ts->userSettings().text(QStringLiteral("LRTCPIPLocalIP")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(value(QStringLiteral("SELECT useTCP FROM Comms")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT hostname FROM Comms")).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(value(QStringLiteral("SELECT secondaryhostname FROM Comms")).toString(), QString());
    EXPECT_EQ(restarts, 1);
    // Gives a stray poll time to arrive; checked at once, the list would be empty in either case.
    spinFor(50);
    EXPECT_TRUE(secondary.received().isEmpty());

    // With a secondary server both hear it.
    primary.clear();
    chooseServer(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(form()->OkButton_Click());
    ASSERT_TRUE(waitUntil([&] { return !primary.received().isEmpty() && !secondary.received().isEmpty(); }));
    EXPECT_EQ(secondary.received(), QList<QByteArray>{poll(QStringLiteral("127.0.0.1"))});
    EXPECT_TRUE(ts->timers().WaitForOKfromSecondaryServerTimer.isActive());
}

TEST_F(CommsSaveTest, ALocalAddressNotOnThisMachineFallsBackToTheMachinesOwn) {
    chooseServer(QStringLiteral("127.0.0.1"), QString(), QStringLiteral("192.0.2.77"));
    ASSERT_TRUE(form()->OkButton_Click());
    const QString own = LocalNetwork::LocalIP();
    // Stops the test before boxes.shown()[0] is read from an empty list.
    ASSERT_GE(boxes.shown().size(), 1);
    EXPECT_EQ(
        boxes.shown()[0].text,
        QStringLiteral("In the Comms Settings the Local IP for this machine is set to  192.0.2.77  but this "
                       "address is not available from this machine\r\n\r\n") +
            own + QStringLiteral(" is going to be used instead..."));
    EXPECT_EQ(boxes.shown()[0].icon, QMessageBox::Critical);
    // The save goes through after the warning, so the restart notice follows as the second and
    // last box.
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("Lumaroth needs to be restarted"));
    EXPECT_EQ(boxes.shown().size(), 2);
    // The address that is really used is stored and announced, not the one that was typed.
    EXPECT_EQ(ts->userSettings().text(QStringLiteral("LRTCPIPLocalIP")), own);
    ASSERT_TRUE(waitUntil([&] { return !primary.received().isEmpty(); }));
    EXPECT_EQ(primary.received(), QList<QByteArray>{poll(own)});
    EXPECT_EQ(value(QStringLiteral("SELECT useTCP FROM Comms")).toInt(), 1);
}

TEST_F(CommsSaveTest, NoTcpIpOrAnUnknownServerEndTheSaveBeforeTheRow) {
    struct Case {
        int bindError, sendError;
        const char* message;
        // Whether the menu marks are expected to be back on the serial port, which is checked only
        // for the failed bind.
        bool serialMarks;
    };
    const Case cases[] = {
        {ServerSockets::kNoTcpIp, 0,
         "this computer does not appear to be supporting TCP/IP, you must install TCP/IP correctly fot this "
         "to "
         "work or use the serial port instead",
         true},
        {0, ServerSockets::kHostNotFound,
         "That computer name can not be found. Make sure that it is available on the network or check you "
         "spelled it correctly and try again",
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        // Each pass gets its own failing sockets, and the config object takes over their
        // ownership. They must be in place before the save.
        config->setServerSockets(std::make_unique<FailingSockets>(k.bindError, k.sendError));
        // Known old values in both tables and in the settings, so that any write by the save would
        // show.
        exec(QStringLiteral("UPDATE Comms SET useTCP = 0, hostname = 'old'"));
        exec(QStringLiteral("UPDATE Config SET monitor = 0"));
        ts->userSettings().setText(QStringLiteral("LRTCPIPLocalIP"), QStringLiteral("old"));
        chooseServer(QStringLiteral("nowhere.invalid"), QString(), QStringLiteral("127.0.0.1"));
        // A pending change for the Config table. Without it an unchanged monitor column would
        // prove nothing.
        child<QCheckBox>("MonitorCheck")->setChecked(true);
        boxes.clear();
        EXPECT_FALSE(form()->OkButton_Click());
        EXPECT_EQ(boxes.texts(), QStringList{QString::fromLatin1(k.message)});
        EXPECT_EQ(boxes.shown()[0].icon, QMessageBox::Critical);
        // Neither table is written, but the chosen address is already stored.
        EXPECT_EQ(value(QStringLiteral("SELECT useTCP FROM Comms")).toInt(), 0);
        EXPECT_EQ(value(QStringLiteral("SELECT hostname FROM Comms")).toString(), QStringLiteral("old"));
        EXPECT_EQ(value(QStringLiteral("SELECT monitor FROM Config")).toInt(), 0);
        // The local address is stored before the sockets are tried, so it survives a save that
        // fails. Code that reads it cannot take it as a sign that the row was saved.
        EXPECT_EQ(ts->userSettings().text(QStringLiteral("LRTCPIPLocalIP")), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(restarts, 0);
        // The form is open to input again, so the operator can correct the entry and try once
        // more.
        EXPECT_TRUE(form()->isEnabled());
        if (k.serialMarks) {
            EXPECT_TRUE(menuItem("Comport")->isChecked());
            EXPECT_FALSE(menuItem("tcp")->isChecked());
        }
    }
}

TEST_F(CommsSaveTest, SerialModeStoresTheRowOnlyAndTheGapIsAtLeastOne) {
    struct Case {
        const char* typed;
        const char* shown;
        double stored;
    };
    // A gap below 1, an empty box or plain text becomes 25, not the nearest allowed value: 0.5
    // gives 25, not 1. A valid 12.5 is stored with its fraction.
    const Case cases[] = {
        {"", "25", 25}, {"0", "25", 25}, {"0.5", "25", 25}, {"abc", "25", 25}, {"12.5", "12.5", 12.5}};
    PtyNode node;
    linkPort(3, node.devicePath());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        // A marker value: only a save in server mode stores the local address, so it must still be
        // there afterwards.
        ts->userSettings().setText(QStringLiteral("LRTCPIPLocalIP"), QStringLiteral("unchanged"));
        reload();
        openGate();
        child<QRadioButton>("ComOption")->setChecked(true);
        // Index 2 is port 3, which is stored as the number and not as its device path.
        child<QComboBox>("ComPortCombo")->setCurrentIndex(2);
        child<QComboBox>("com1baudcombo")->setCurrentText(QStringLiteral("19200"));
        child<QCheckBox>("USBCheck")->setChecked(true);
        child<QLineEdit>("USBDelayTextBox")->setText(QString::fromLatin1(k.typed));
        ASSERT_TRUE(form()->OkButton_Click());
        // The corrected gap is written back to the box, so what is shown and what is stored agree.
        EXPECT_EQ(child<QLineEdit>("USBDelayTextBox")->text(), QString::fromLatin1(k.shown));
        EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT usbdelay FROM Comms")).toDouble(), k.stored);
        EXPECT_EQ(value(QStringLiteral("SELECT comport FROM Comms")).toString(), QStringLiteral("3"));
        EXPECT_EQ(value(QStringLiteral("SELECT baud1 FROM Comms")).toString(), QStringLiteral("19200"));
        EXPECT_EQ(value(QStringLiteral("SELECT USB FROM Comms")).toInt(), 1);
        EXPECT_EQ(value(QStringLiteral("SELECT useTCP FROM Comms")).toInt(), 0);
        EXPECT_EQ(ts->userSettings().text(QStringLiteral("LRTCPIPLocalIP")), QStringLiteral("unchanged"));
    }
    // One wait after all five saves is enough, since a poll from any of them would still be in the
    // server's list.
    spinFor(50);
    EXPECT_TRUE(primary.received().isEmpty());

    // A device outside the numbered ports is stored by its path.
    exec(QStringLiteral("UPDATE Comms SET comport = ?"), {node.devicePath()});
    reload();
    openGate();
    EXPECT_EQ(child<QComboBox>("ComPortCombo")->currentText(), node.devicePath());
    ASSERT_TRUE(form()->OkButton_Click());
    EXPECT_EQ(value(QStringLiteral("SELECT comport FROM Comms")).toString(), node.devicePath());
}

} // namespace
