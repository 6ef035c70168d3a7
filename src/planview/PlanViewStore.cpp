/*
 * Reads and writes the plan pictures, their indicators, the colour rules and the tree of views in
 * the database. A picture is found by its key in WMFFiles, and that row's id leads to its
 * indicators and area colours, to which the preset colours belong. Each method makes its own
 * queries on db() and sends them through one helper that binds the values and reports errors.
 * addView, deleteView and moveView group their statements in a transaction and commit last.
 * Several readers return the same empty result for a failure and for no rows, so the error text
 * tells the two apart.
 */
#include "planview/PlanViewStore.h"

#include "core/TransactionGuard.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Binds the values to the question marks by position, so a list must follow the order in the SQL
// text, not that of the method's parameters. The error is written on failure alone and otherwise
// keeps its old text, so a caller that tests it should pass an empty one. A null error pointer is
// allowed.
bool run(QSqlQuery& q, const QString& sql, const QVariantList& values, QString* error) {
    bool ok = q.prepare(sql);
    if (ok) {
        for (const QVariant& v : values)
            q.addBindValue(v);
        ok = q.exec();
    }
    if (!ok && error)
        *error = q.lastError().text();
    return ok;
}

// Keeps a missing number apart from a stored 0: NULL, or text that is no number, gives nullopt.
std::optional<double> real(const QVariant& v) {
    if (v.isNull())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

} // namespace

// Lists the picture's indicators in the order of their ids. A failed query gives an empty list,
// just as a picture without indicators does.
QList<PlanViewStore::IndicatorRow> PlanViewStore::indicatorsOf(const QString& pictureKey,
                                                               QString* error) const {
    QList<IndicatorRow> out;
    QSqlQuery q(db());
    if (!run(q,
             QStringLiteral(
                 "SELECT PlanIndicators.IndicatorLEFT, PlanIndicators.IndicatorTOP, "
                 "PlanIndicators.\"Index\", PlanIndicators.Area"
                 " FROM PlanIndicators INNER JOIN WMFFiles ON PlanIndicators.WMFFile_ID = "
                 "WMFFiles.WMFFile_ID WHERE WMFFiles.WMFFile = ? ORDER BY PlanIndicators.PlanIndicator_ID"),
             {pictureKey}, error))
        return out;
    // The row is filled as index, left, top, area, which is not the column order of the SELECT. A
    // NULL area turns into 0 here.
    while (q.next())
        out.append({q.value(2).toInt(), q.value(0).toDouble(), q.value(1).toDouble(), q.value(3).toInt()});
    return out;
}

// Grouping returns an area once however many indicators share it: areas 4, 4 and 9 give 4 and 9.
QList<int> PlanViewStore::areasOf(const QString& pictureKey, QString* error) const {
    QList<int> out;
    QSqlQuery q(db());
    if (!run(q,
             QStringLiteral("SELECT PlanIndicators.Area FROM PlanIndicators INNER JOIN WMFFiles ON "
                            "PlanIndicators.WMFFile_ID = WMFFiles.WMFFile_ID WHERE WMFFiles.WMFFile = ?"
                            " GROUP BY PlanIndicators.Area ORDER BY PlanIndicators.Area"),
             {pictureKey}, error))
        return out;
    while (q.next()) {
        // NULL and 0 both mean that the indicator has no area, so neither is listed.
        if (!q.value(0).isNull() && q.value(0).toInt() != 0)
            out.append(q.value(0).toInt());
    }
    return out;
}

// Gives nullopt for an unknown id as well as for a failed query; only the failure fills the error.
std::optional<PlanViewStore::ViewRow> PlanViewStore::view(qint32 treeViewId, QString* error) const {
    QSqlQuery q(db());
    if (!run(q,
             QStringLiteral("SELECT TreeView_ID, Label, WMFFile, Left, Width, Top, Height, iconsize"
                            " FROM TreeView WHERE TreeView_ID = ?"),
             {treeViewId}, error) ||
        !q.next())
        return std::nullopt;
    ViewRow r;
    r.id = q.value(0).toInt();
    r.label = q.value(1).toString();
    r.wmfFile = q.value(2).toString();
    // Place and icon size stay optional, so a view that has none stored can be told from one
    // stored as 0.
    r.left = real(q.value(3));
    r.width = real(q.value(4));
    r.top = real(q.value(5));
    r.height = real(q.value(6));
    if (!q.value(7).isNull())
        r.iconsize = q.value(7).toInt();
    return r;
}

// An empty string stands for an area without a name and for a failed query alike, as the error is
// dropped.
QString PlanViewStore::areaName(int area) const {
    QSqlQuery q(db());
    if (run(q, QStringLiteral("SELECT AreaName FROM AreaNames WHERE Area = ?"), {area}, nullptr) && q.next())
        return q.value(0).toString();
    return QString();
}

// A preset number is meaningful only within its area, so both are needed to find the name.
QString PlanViewStore::presetName(int area, int preset) const {
    QSqlQuery q(db());
    if (run(q, QStringLiteral("SELECT PresetName FROM PresetNames WHERE Area = ? AND Preset = ?"),
            {area, preset}, nullptr) &&
        q.next())
        return q.value(0).toString();
    return QString();
}

// Collects the picture's colours in two queries: the default colours by area, then the preset
// colours by area and preset. The inner joins leave out an indicator whose area has no row in
// PlanAreaColours. If the second query fails, the defaults already read are still returned.
PlanViewStore::PictureRules PlanViewStore::rulesOf(const QString& pictureKey, QString* error) const {
    // The joins in this order (CROSS JOIN keeps it): the picture's indicators
    // first, each finding its area's header by a transient index. The other
    // way round every header walks all of the picture's indicators.
    PictureRules out;
    QSqlQuery q(db());
    // Has to be set before the query is prepared. The rows are read once from first to last, so
    // the driver need not keep them for going back.
    q.setForwardOnly(true);
    if (!run(q,
             QStringLiteral(
                 "SELECT PlanIndicators.Area, PlanIndicators.\"Index\", PlanAreaColours.DefaultColour"
                 " FROM WMFFiles CROSS JOIN PlanIndicators ON PlanIndicators.WMFFile_ID = WMFFiles.WMFFile_ID"
                 " CROSS JOIN PlanAreaColours ON PlanIndicators.WMFFile_ID = PlanAreaColours.WMFFile_ID"
                 " AND PlanIndicators.Area = PlanAreaColours.Area"
                 " WHERE WMFFiles.WMFFile = ?"
                 " ORDER BY PlanIndicators.PlanIndicator_ID, PlanAreaColours.PlanAreaColour_ID"),
             {pictureKey}, error))
        return out;
    // One entry per indicator and header, not per area: area 12 with indicators 3 and 8 and one
    // header gets two entries with the same colour.
    while (q.next())
        out.defaults[q.value(0).toInt()].append({q.value(1).toInt(), q.value(2).toLongLong()});

    QSqlQuery r(db());
    r.setForwardOnly(true);
    if (!run(r,
             QStringLiteral("SELECT PlanIndicators.Area, PlanIndicators.\"Index\", PlanPresetColours.Preset,"
                            " PlanPresetColours.Colour, PlanPresetColours.Icon"
                            " FROM WMFFiles CROSS JOIN PlanIndicators ON PlanIndicators.WMFFile_ID ="
                            " WMFFiles.WMFFile_ID CROSS JOIN PlanAreaColours ON PlanIndicators.WMFFile_ID ="
                            " PlanAreaColours.WMFFile_ID AND PlanIndicators.Area = PlanAreaColours.Area"
                            " INNER JOIN PlanPresetColours ON PlanAreaColours.PlanAreaColour_ID = "
                            "PlanPresetColours.PlanAreaColour_ID"
                            " WHERE WMFFiles.WMFFile = ?"
                            " ORDER BY PlanIndicators.PlanIndicator_ID, PlanAreaColours.PlanAreaColour_ID,"
                            " PlanPresetColours.PlanPresetColour_ID"),
             {pictureKey}, error))
        return out;
    while (r.next()) {
        // A rule without a preset is skipped, since toInt would turn the NULL into 0 and file it
        // under preset 0.
        if (r.value(2).isNull())
            continue;
        out.rules[r.value(0).toInt()][r.value(2).toInt()].append(
            {r.value(1).toInt(), r.value(3).toLongLong(), r.value(4).toString()});
    }
    return out;
}

// Returns the direct children alone, in SortOrder, which moveView rewrites; deeper levels take a
// call for each child.
QList<PlanViewStore::TreeRow> PlanViewStore::childrenOf(qint32 parentId, QString* error) const {
    QList<TreeRow> out;
    QSqlQuery q(db());
    if (!run(q,
             QStringLiteral("SELECT TreeView_ID, Label FROM TreeView WHERE ChildOf = ? ORDER BY SortOrder"),
             {parentId}, error))
        return out;
    while (q.next())
        out.append(TreeRow{q.value(0).toInt(), q.value(1).toString()});
    return out;
}

// Stores the place in single precision, so a value read back can differ slightly from the double
// passed in. Without an icon size the first statement is not used and the stored size stays as it
// is.
bool PlanViewStore::saveViewPlace(qint32 treeViewId, double left, double width, double top, double height,
                                  std::optional<int> iconsize, QString* error) const {
    QSqlQuery q(db());
    const bool ok =
        iconsize
            ? run(q,
                  QStringLiteral("UPDATE TreeView SET Left = ?, Width = ?, Top = ?, Height = ?, iconsize = ? "
                                 "WHERE TreeView_ID = ?"),
                  {float(left), float(width), float(top), float(height), *iconsize, treeViewId}, error)
            : run(q,
                  QStringLiteral(
                      "UPDATE TreeView SET Left = ?, Width = ?, Top = ?, Height = ? WHERE TreeView_ID = ?"),
                  {float(left), float(width), float(top), float(height), treeViewId}, error);
    // An UPDATE that matches no row is no SQL error, so the row count is what reveals an unknown
    // view. In that case the result is false and the error is left alone.
    return ok && q.numRowsAffected() > 0;
}

// Picture and place change in one statement, so no reader sees the new picture with the old place.
bool PlanViewStore::saveViewPicture(qint32 treeViewId, const QString& wmfFile, double left, double width,
                                    double top, double height, QString* error) const {
    QSqlQuery q(db());
    const bool ok = run(q,
                        QStringLiteral("UPDATE TreeView SET WMFFile = ?, Left = ?, Width = ?, Top = ?, "
                                       "Height = ? WHERE TreeView_ID = ?"),
                        {wmfFile, float(left), float(width), float(top), float(height), treeViewId}, error);
    return ok && q.numRowsAffected() > 0;
}

// Finds or creates the picture's row, then updates or inserts the indicator with this index. The
// range is checked first, so a bad index does not leave a new picture row behind.
bool PlanViewStore::saveIndicatorPosition(const QString& pictureKey, int index, double left, double top,
                                          QString* error) const {
    if (index < 1 || index > kMaxIndicatorIndex) {
        if (error)
            *error =
                QStringLiteral("indicator index %1 is outside 1 to %2").arg(index).arg(kMaxIndicatorIndex);
        return false;
    }
    QSqlQuery q(db());
    // Should the key occur more than once, the lowest id is used, the same choice indicatorRow and
    // deleteIndicator make.
    if (!run(q,
             QStringLiteral("SELECT WMFFile_ID FROM WMFFiles WHERE WMFFile = ? ORDER BY WMFFile_ID LIMIT 1"),
             {pictureKey}, error))
        return false;
    qint64 picture = 0;
    if (q.next()) {
        picture = q.value(0).toLongLong();
    } else {
        QSqlQuery add(db());
        if (!run(add, QStringLiteral("INSERT INTO WMFFiles (WMFFile) VALUES (?)"), {pictureKey}, error))
            return false;
        // A picture whose key is new gets its row here, and the fresh id serves the two steps
        // below.
        picture = add.lastInsertId().toLongLong();
    }
    QSqlQuery find(db());
    if (!run(find,
             QStringLiteral(
                 "SELECT PlanIndicator_ID FROM PlanIndicators WHERE WMFFile_ID = ? AND \"Index\" = ? "
                 "ORDER BY PlanIndicator_ID LIMIT 1"),
             {picture, index}, error))
        return false;
    QSqlQuery write(db());
    // Only the position of an existing row is written, so its area is kept. With several rows of
    // the same index, the one with the lowest id is changed.
    if (find.next())
        return run(write,
                   QStringLiteral("UPDATE PlanIndicators SET IndicatorLEFT = ?, IndicatorTOP = ? "
                                  "WHERE PlanIndicator_ID = ?"),
                   {float(left), float(top), find.value(0)}, error);
    // The insert names no area; until one is assigned, a NULL there is read as 0 by indicatorsOf
    // and indicatorArea.
    return run(
        write,
        QStringLiteral("INSERT INTO PlanIndicators (WMFFile_ID, \"Index\", IndicatorLEFT, IndicatorTOP) "
                       "VALUES (?, ?, ?, ?)"),
        {picture, index, float(left), float(top)}, error);
}

// Creates a child that starts with its parent's picture and place, with 0 for a side the parent
// has not stored. The icon size is not copied. An unknown parent ends the call before the
// transaction opens.
std::optional<qint32> PlanViewStore::addView(qint32 parentId, const QString& label, QString* error) const {
    const std::optional<ViewRow> parent = view(parentId, error);
    if (!parent)
        return std::nullopt;
    TransactionGuard tx(db(), QStringLiteral("Adding a view"));
    if (!tx.isOpen())
        return std::nullopt;
    QSqlQuery add(db());
    if (!run(add,
             QStringLiteral("INSERT INTO TreeView (Label, ChildOf, WMFFile, Left, Width, Top, Height) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?)"),
             {label, parentId, parent->wmfFile, float(parent->left.value_or(0)),
              float(parent->width.value_or(0)), float(parent->top.value_or(0)),
              float(parent->height.value_or(0))},
             error))
        return std::nullopt;
    const qint32 id = add.lastInsertId().toInt();
    // SortOrder is set to the view's own id, which is known only after the insert, hence the
    // second statement. Both lie in one transaction, so that a view without an order is not
    // committed.
    QSqlQuery order(db());
    if (!run(order, QStringLiteral("UPDATE TreeView SET SortOrder = TreeView_ID WHERE TreeView_ID = ?"), {id},
             error))
        return std::nullopt;
    if (!tx.commit())
        return std::nullopt;
    return id;
}

// True means that the statement ran, even when no view has this id; saveViewPlace is stricter and
// wants a changed row.
bool PlanViewStore::renameView(qint32 treeViewId, const QString& label, QString* error) const {
    QSqlQuery q(db());
    return run(q, QStringLiteral("UPDATE TreeView SET Label = ? WHERE TreeView_ID = ?"), {label, treeViewId},
               error);
}

// Deletes the view, then sweeps away rows whose parent is gone until a sweep finds none. With view
// 2 under 1 and 3 under 2, deleting 1 lets the first pass take 2 and the second take 3, so the
// result is 2. A view without children gives 0, which is a success, unlike nullopt.
std::optional<int> PlanViewStore::deleteView(qint32 treeViewId, QString* error) const {
    TransactionGuard tx(db(), QStringLiteral("Deleting a view"));
    if (!tx.isOpen())
        return std::nullopt;
    QSqlQuery del(db());
    if (!run(del, QStringLiteral("DELETE FROM TreeView WHERE TreeView_ID = ?"), {treeViewId}, error))
        return std::nullopt;
    int passes = 0;
    for (;;) {
        QSqlQuery orphans(db());
        // Rows with ChildOf 0 are the top level and have no parent row, so they must be spared.
        // The sweep covers the whole table, including orphans left from elsewhere.
        if (!run(orphans,
                 QStringLiteral(
                     "DELETE FROM TreeView WHERE ChildOf <> 0 AND NOT EXISTS "
                     "(SELECT 1 FROM TreeView AS Parent WHERE Parent.TreeView_ID = TreeView.ChildOf)"),
                 {}, error))
            return std::nullopt;
        // Also ends the loop on -1, which Qt returns when the count cannot be determined.
        if (orphans.numRowsAffected() <= 0)
            break;
        ++passes;
    }
    if (!tx.commit())
        return std::nullopt;
    return passes;
}

// Puts view s under view t and gives it the SortOrder t had. The source is read just to make sure
// that it exists.
bool PlanViewStore::moveView(qint32 s, qint32 t, QString* error) const {
    const std::optional<ViewRow> source = view(s, error);
    QSqlQuery target(db());
    if (!source ||
        !run(target, QStringLiteral("SELECT SortOrder FROM TreeView WHERE TreeView_ID = ?"), {t}, error) ||
        !target.next())
        return false;
    const qint64 order = target.value(0).isNull() ? 0 : target.value(0).toLongLong();
    TransactionGuard tx(db(), QStringLiteral("Moving a view"));
    if (!tx.isOpen())
        return false;
    QSqlQuery shift(db());
    // Makes room across the whole table, t included. With t at 5, the orders 4, 5 and 6 become 4,
    // 6 and 7, and s then takes 5. Done after the move instead, this would shift s as well.
    if (!run(shift, QStringLiteral("UPDATE TreeView SET SortOrder = SortOrder + 1 WHERE SortOrder >= ?"),
             {order}, error))
        return false;
    QSqlQuery move(db());
    if (!run(move, QStringLiteral("UPDATE TreeView SET SortOrder = ?, ChildOf = ? WHERE TreeView_ID = ?"),
             {order, t, s}, error))
        return false;
    return tx.commit();
}

// Fetches what pasteIndicator needs for a copy. The area stays a QVariant, so a NULL reaches the
// new row as NULL and not as 0.
std::optional<PlanViewStore::CopiedIndicator> PlanViewStore::indicatorRow(const QString& pictureKey,
                                                                          int index, QString* error) const {
    QSqlQuery q(db());
    if (!run(q,
             QStringLiteral("SELECT PlanIndicators.WMFFile_ID, PlanIndicators.Area FROM PlanIndicators "
                            "WHERE PlanIndicators.\"Index\" = ? AND PlanIndicators.WMFFile_ID = "
                            "(SELECT WMFFile_ID FROM WMFFiles WHERE WMFFile = ? ORDER BY WMFFile_ID LIMIT 1) "
                            "ORDER BY PlanIndicators.PlanIndicator_ID LIMIT 1"),
             {index, pictureKey}, error) ||
        !q.next())
        return std::nullopt;
    return CopiedIndicator{q.value(0).toLongLong(), q.value(1)};
}

// Adds an indicator under the highest index plus one; gaps are not filled, so 1, 2 and 7 lead to
// 8.
std::optional<int> PlanViewStore::pasteIndicator(qint64 pictureId, double left, double top,
                                                 const QVariant& area, QString* error) const {
    QSqlQuery q(db());
    // MAX yields one row even when nothing matches, with NULL in it. A picture without indicators
    // is therefore caught by the NULL test and gives nullopt with no error text.
    if (!run(q, QStringLiteral("SELECT MAX(\"Index\") FROM PlanIndicators WHERE WMFFile_ID = ?"), {pictureId},
             error) ||
        !q.next() || q.value(0).isNull())
        return std::nullopt;
    const int index = q.value(0).toInt() + 1;
    // The same upper limit as in saveIndicatorPosition, checked before the insert.
    if (index > kMaxIndicatorIndex) {
        if (error)
            *error = QStringLiteral("indicator index %1 is above %2").arg(index).arg(kMaxIndicatorIndex);
        return std::nullopt;
    }
    QSqlQuery add(db());
    if (!run(add,
             QStringLiteral(
                 "INSERT INTO PlanIndicators (\"Index\", IndicatorLEFT, IndicatorTOP, Area, WMFFile_ID) "
                 "VALUES (?, ?, ?, ?, ?)"),
             {index, float(left), float(top), area, pictureId}, error))
        return std::nullopt;
    return index;
}

// Removes all rows with this index on the picture, and returns true even if there were none.
bool PlanViewStore::deleteIndicator(const QString& pictureKey, int index, QString* error) const {
    QSqlQuery q(db());
    return run(
        q,
        QStringLiteral("DELETE FROM PlanIndicators WHERE \"Index\" = ? AND WMFFile_ID = "
                       "(SELECT WMFFile_ID FROM WMFFiles WHERE WMFFile = ? ORDER BY WMFFile_ID LIMIT 1)"),
        {index, pictureKey}, error);
}

// Finds the indicator's area if that area has colour rules: the inner joins demand a header and at
// least one preset colour. The name comes by a LEFT JOIN, so an unnamed area is still found, with
// an empty name. Grouping folds the one row per preset colour into one per indicator.
std::optional<PlanViewStore::RuledArea> PlanViewStore::ruledAreaOf(const QString& pictureKey, int index,
                                                                   QString* error) const {
    QSqlQuery q(db());
    if (!run(q,
             QStringLiteral(
                 "SELECT PlanIndicators.Area, AreaNames.AreaName, PlanIndicators.PlanIndicator_ID "
                 "FROM PlanIndicators "
                 "INNER JOIN PlanAreaColours ON PlanIndicators.WMFFile_ID = PlanAreaColours.WMFFile_ID "
                 "AND PlanIndicators.Area = PlanAreaColours.Area "
                 "INNER JOIN PlanPresetColours "
                 "ON PlanAreaColours.PlanAreaColour_ID = PlanPresetColours.PlanAreaColour_ID "
                 "INNER JOIN WMFFiles ON PlanAreaColours.WMFFile_ID = WMFFiles.WMFFile_ID "
                 "LEFT JOIN AreaNames ON PlanAreaColours.Area = AreaNames.Area "
                 "WHERE WMFFiles.WMFFile = ? AND PlanIndicators.\"Index\" = ? "
                 "GROUP BY WMFFiles.WMFFile, PlanIndicators.\"Index\", PlanIndicators.Area, "
                 "AreaNames.AreaName, "
                 "PlanIndicators.PlanIndicator_ID "
                 "ORDER BY WMFFiles.WMFFile, PlanIndicators.\"Index\", PlanIndicators.Area, "
                 "AreaNames.AreaName, "
                 "PlanIndicators.PlanIndicator_ID"),
             {pictureKey, index}, error) ||
        !q.next())
        return std::nullopt;
    return RuledArea{q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt()};
}

// Separates two cases for the caller: nullopt when no such indicator was found or the query
// failed, and 0 when the indicator exists without an area.
std::optional<int> PlanViewStore::indicatorArea(const QString& pictureKey, int index, QString* error) const {
    QSqlQuery q(db());
    if (!run(q,
             QStringLiteral("SELECT PlanIndicators.Area FROM PlanIndicators "
                            "INNER JOIN WMFFiles ON PlanIndicators.WMFFile_ID = WMFFiles.WMFFile_ID "
                            "WHERE PlanIndicators.\"Index\" = ? AND WMFFiles.WMFFile = ? "
                            "GROUP BY PlanIndicators.\"Index\", PlanIndicators.Area, WMFFiles.WMFFile "
                            "ORDER BY PlanIndicators.\"Index\", PlanIndicators.Area, WMFFiles.WMFFile"),
             {index, pictureKey}, error) ||
        !q.next())
        return std::nullopt;
    return q.value(0).isNull() ? 0 : q.value(0).toInt();
}
