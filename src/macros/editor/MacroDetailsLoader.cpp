/*
 * Turns the selected tree node into plain data for the step pane, touching no widget itself. A
 * folder yields only its comment. A macro runs one joined query, each row of which goes through
 * buildLines to get a display line for the list and a command line for saving, and then
 * showComment reads the macro's own comment. The view is filled in along the way, so a failed
 * query returns early with its error text and whatever was read before it. Building the lines also
 * moves the picker's selection.
 */
#include "macros/editor/MacroDetailsLoader.h"

#include "core/SqlErrors.h"
#include "macros/editor/PlanViewTreeModel.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

using namespace macroline;

namespace {

// Shown for a row whose description is null or empty; a row that does not exist hides the box
// instead.
const QString kNoComments = QStringLiteral("<no comments>");

// The step query: each step with the rows it owns or refers to, and the names
// its display line needs. The names come from sub-queries so a name table
// holding two rows for one number cannot show a step twice.
const char* const kStepsSql =
    "SELECT d.MacroDetails_ID, d.Dynalite_ID, d.Delay, d.WAVfile_ID, w.WAVFile, d.Rollcall, "
    "d.CustomCode_ID, c.CustomCode_ID, c.CustomCodeName, d.SubMacro, d.CancelMacro, d.EnableMacro, "
    "d.DisableMacro, d.Email_ID, e.Email_ID, e.EmailName, d.StrandelChannelLevel_ID, "
    "l.StrandelChannelLevel_ID, l.ChannelLevelDesc, b.StrandelBoxNumber, b.ChannelDesc, b.Channel, "
    "d.TreeView_ID, d.Description, y.Dynalite_ID, y.Area, y.Preset, y.Channel, y.Level, y.Fade, "
    "(SELECT AreaName FROM AreaNames WHERE AreaNames.Area = y.Area ORDER BY Area_ID LIMIT 1), "
    "(SELECT PresetName FROM PresetNames WHERE PresetNames.Area = y.Area AND PresetNames.Preset = y.Preset "
    "ORDER BY Preset_ID LIMIT 1), "
    "(SELECT Channelname FROM AreaChannels WHERE AreaChannels.Area = y.Area AND AreaChannels.Channel = "
    "y.Channel ORDER BY AreaChannels_ID LIMIT 1) "
    "FROM Macros m INNER JOIN MacrosDetails d ON m.Macro_ID = d.Macro_ID "
    "LEFT JOIN CustomCodes c ON d.CustomCode_ID = c.CustomCode_ID "
    "LEFT JOIN WAVfiles w ON d.WAVfile_ID = w.WAVfile_ID "
    "LEFT JOIN Emails e ON d.Email_ID = e.Email_ID "
    "LEFT JOIN Dynalite y ON d.Dynalite_ID = y.Dynalite_ID "
    "LEFT JOIN StrandelChannelLevels l ON d.StrandelChannelLevel_ID = l.StrandelChannelLevel_ID "
    "LEFT JOIN StrandelLightBox b ON l.StrandelLightBox_ID = b.StrandelLightBox_ID "
    "WHERE m.Macro = ? COLLATE NOCASE ORDER BY d.MacroDetails_ID";

// Positions in the select list of kStepsSql, read by number, so a column added or moved there must
// be added or moved here at the same place. The names ending in RowId are keys from the
// left-joined tables: null there while the step's own id is set means the referenced row is gone.
enum Column {
    DetailsId,
    DynaliteId,
    Delay,
    WavId,
    WavFile,
    Rollcall,
    CustomCodeId,
    CustomCodeRowId,
    CustomCodeName,
    SubMacro,
    CancelMacro,
    EnableMacro,
    DisableMacro,
    EmailId,
    EmailRowId,
    EmailName,
    LevelId,
    LevelRowId,
    LevelDesc,
    BoxNumber,
    ChannelDesc,
    BoxChannel,
    TreeViewId,
    Description,
    DynaliteRowId,
    Area,
    Preset,
    Channel,
    Level,
    Fade,
    AreaName,
    PresetName,
    ChannelName
};

// Only a database null counts as unset. A delay of 0 or an empty roll call text is still set and
// decides the step's kind.
bool isSet(const QVariant& v) {
    return !v.isNull();
}

// For example, "e-mail" with id 7 gives "<e-mail 7 is missing>".
QString missing(const QString& what, const QVariant& id) {
    return QStringLiteral("<%1 %2 is missing>").arg(what, id.toString());
}

// Both lines of one row, by the kind tests in their order.
MacroStep buildLines(const QSqlQuery& q, MacroDetailsView* view, PlanViewTreeModel* picker) {
    MacroStep s;
    const QVariant dynaliteId = q.value(DynaliteId);
    // Here a stored 0 also means no lighting step, unlike the later kinds, which test for null
    // alone. Such a row goes on to the delay test and those after it.
    if (isSet(dynaliteId) && dynaliteId.toLongLong() != 0) {
        if (!isSet(q.value(DynaliteRowId))) {
            s.display = missing(QStringLiteral("lighting step"), dynaliteId);
            s.command = kDynaliteTag;
            return s;
        }
        const double area = q.value(Area).toDouble();
        const double fade = q.value(Fade).toDouble();
        const QString areaName = areaText(area, q.value(AreaName).toString());
        const QVariant channel = q.value(Channel);
        // A lighting row without a channel, or with channel 0, recalls a preset for the area; any
        // other channel sets that one channel to a level.
        if (!isSet(channel) || channel.toDouble() == 0) {
            const double preset = q.value(Preset).toDouble();
            s.display = presetDisplay(areaName, presetText(preset, q.value(PresetName).toString()), fade);
            s.command = presetLine(area, preset, fade);
        } else {
            const double level = q.value(Level).toDouble();
            s.display =
                channelDisplay(areaName, channel.toDouble(), q.value(ChannelName).toString(), level, fade);
            s.command = channelLine(area, channel.toDouble(), level, fade);
        }
    } else if (isSet(q.value(Delay))) {
        const DelaySplit split = splitDelay(q.value(Delay).toDouble());
        // Each delay step overwrites the boxes, so with delays in steps 2 and 5 they end up
        // holding the split of step 5.
        view->delayBoxes = split;
        s.display = delayDisplay(split);
        s.command = delayLine(q.value(Delay).toDouble());
    } else if (isSet(q.value(WavFile))) {
        s.display = mediaDisplay(q.value(WavFile).toString());
        s.command = mediaLine(q.value(WavFile).toString());
    } else if (isSet(q.value(Rollcall))) {
        s.display = rollCallDisplay(q.value(Rollcall).toString());
        s.command = rollCallLine(q.value(Rollcall).toString());
    } else if (isSet(q.value(CustomCodeId))) {
        if (isSet(q.value(CustomCodeRowId))) {
            s.display = customCodeDisplay(q.value(CustomCodeName).toString());
            s.command = customCodeLine(q.value(CustomCodeName).toString());
        } else {
            // No name to write: saving the line again finds no custom code and refuses it.
            s.display = customCodeDisplay(missing(QStringLiteral("custom code"), q.value(CustomCodeId)));
            // The empty name leaves the tagged line without a code, while the display line still
            // tells the operator which id was lost.
            s.command = customCodeLine(QString());
        }
    } else if (isSet(q.value(SubMacro))) {
        s.display = subMacroDisplay(q.value(SubMacro).toString());
        s.command = subMacroLine(q.value(SubMacro).toString());
    } else if (isSet(q.value(CancelMacro))) {
        s.display = cancelMacroDisplay(q.value(CancelMacro).toString());
        s.command = cancelMacroLine(q.value(CancelMacro).toString());
    } else if (isSet(q.value(EnableMacro))) {
        s.display = enableMacroDisplay(q.value(EnableMacro).toString());
        s.command = enableMacroLine(q.value(EnableMacro).toString());
    } else if (isSet(q.value(DisableMacro))) {
        s.display = disableMacroDisplay(q.value(DisableMacro).toString());
        s.command = disableMacroLine(q.value(DisableMacro).toString());
    } else if (isSet(q.value(EmailId))) {
        const qint64 id = q.value(EmailId).toLongLong();
        s.display = emailDisplay(isSet(q.value(EmailRowId)) ? q.value(EmailName).toString()
                                                            : missing(QStringLiteral("e-mail"), id));
        // The command line carries the stored id whether or not the e-mail row was found; only the
        // display line depends on the join.
        s.command = emailLine(id);
    } else if (isSet(q.value(LevelId))) {
        const qint64 id = q.value(LevelId).toLongLong();
        if (isSet(q.value(LevelRowId))) {
            const double box = q.value(BoxNumber).toDouble();
            s.display = lightBoxDisplay(box, q.value(ChannelDesc).toString(), q.value(LevelDesc).toString());
            s.command = lightBoxLine(box, q.value(BoxChannel).toDouble(), id);
        } else {
            s.display = QStringLiteral("lightbox: ") + missing(QStringLiteral("light-box level"), id);
            // Box and channel come from the joined rows and are unknown here, so zeros fill their
            // places and the level id is kept.
            s.command = lightBoxLine(0, 0, id);
        }
    } else if (isSet(q.value(TreeViewId))) {
        const QString key = planViewKey(q.value(TreeViewId).toLongLong());
        // Selecting the page is also the test that it exists, so the picker ends on the last page
        // found. Without a picker every page is reported as missing, but its key still goes into
        // the command line.
        if (picker && picker->select(key)) {
            view->planViewKey = key;
            const QString path = picker->fullPath(key);
            s.display = planViewDisplay(path);
            s.command = planViewLine(path, key);
        } else {
            s.display = planViewDisplay(missing(QStringLiteral("plan-view page"), q.value(TreeViewId)));
            s.command = planViewLine(QString(), key);
        }
    } else {
        // A step of no kind keeps an empty tagged line, so it stays one when saved again.
        s.display = QStringLiteral("<no action>");
    }
    return s;
}

// Shared by folders and macros: the query must take one id and return the description as its first
// column. If it fails, the label and box keep the state they had in the view.
void showComment(const QSqlDatabase& db, const QString& sql, qint64 id, const QString& label,
                 MacroDetailsView* view) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(sql);
    q.addBindValue(id);
    if (!q.exec()) {
        view->error = db::sqlErrorText(q.lastError());
        return;
    }
    if (q.next()) {
        const QString text = q.value(0).toString();
        view->commentText = text.isEmpty() ? kNoComments : text;
        view->commentsLabel = label;
        view->commentBoxVisible = true;
    } else {
        view->commentsLabel.clear();
        view->commentBoxVisible = false;
    }
}

} // namespace

// Keeps the order, so entry i here belongs to steps[i], where the row id and node key remain.
MacroSteps MacroDetailsView::lists() const {
    MacroSteps out;
    out.reserve(steps.size());
    for (const LoadedStep& s : steps)
        out.append(s.step);
    return out;
}

MacroDetailsView RefreshMacroDetailsTree(const QSqlDatabase& db,
                                         const std::optional<SelectedMacroTreeNode>& node,
                                         PlanViewTreeModel* picker) {
    MacroDetailsView view;
    // With nothing selected the view keeps its defaults: no steps, new items disabled and an
    // empty, visible comment box.
    if (!node)
        return view;
    // This id serves only the comment query; the steps are found by the node's name.
    const qint64 id = static_cast<qint64>(readNumber(node->key));
    if (!node->isMacro) {
        view.newItemsEnabled = true;
        showComment(db, QStringLiteral("SELECT Description FROM MacroFolders WHERE MacroFolder_ID = ?"), id,
                    QStringLiteral("Folder Comments:"), &view);
        return view;
    }
    view.newItemsEnabled = false;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QString::fromLatin1(kStepsSql));
    // The name matches without regard to ASCII case, so the node's text must be the macro's stored
    // name and nothing more.
    q.addBindValue(node->text);
    if (!q.exec()) {
        view.error = db::sqlErrorText(q.lastError());
        return view;
    }
    while (q.next()) {
        LoadedStep loaded;
        loaded.detailsId = q.value(DetailsId).toLongLong();
        // Row 12 gets the key "12MacroLine".
        loaded.nodeKey = QString::number(loaded.detailsId) + QStringLiteral("MacroLine");
        loaded.step = buildLines(q, &view, picker);
        // Set after buildLines, which returns a fresh step with no comment and would overwrite one
        // set earlier.
        loaded.step.comment = q.value(Description).toString();
        loaded.commentsText = commentsTreeText(loaded.step.comment);
        view.steps.append(loaded);
    }
    // Releases the finished step query before the comment query runs on the same connection.
    q.finish();
    showComment(db, QStringLiteral("SELECT Description FROM Macros WHERE Macro_ID = ?"), id,
                QStringLiteral("Macro Comments:"), &view);
    return view;
}
