#pragma once

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <optional>

// The plan view's reads of the main database. Every value is bound, so a
// picture or view name with an apostrophe is stored and found like any other.
// A failing read gives what it has (nothing) and the reason in `error`.
class PlanViewStore {
public:
    // Works on the named connection, looked up at every read, so that no copy
    // of it outlives the connection's close.
    explicit PlanViewStore(QString connectionName) : m_connection(std::move(connectionName)) {}

    struct IndicatorRow {
        int index = 0;
        double left = 0;
        double top = 0;
        int area = 0; // 0 also for no value
    };
    // The indicators of a picture, in the order they were stored.
    QList<IndicatorRow> indicatorsOf(const QString& pictureKey, QString* error = nullptr) const;
    // The distinct areas of a picture's indicators, ascending; 0 and no value left out.
    QList<int> areasOf(const QString& pictureKey, QString* error = nullptr) const;

    struct ViewRow {
        qint32 id = 0;
        QString label;
        QString wmfFile;
        std::optional<double> left, width, top, height;
        std::optional<int> iconsize;
    };
    std::optional<ViewRow> view(qint32 treeViewId, QString* error = nullptr) const;

    // The highest indicator index a picture may hold.
    static constexpr int kMaxIndicatorIndex = 2500;
    // Stores an indicator's place on a picture, adding the picture's row when
    // it has none; the indicator's area is left as it is. Indexes outside
    // 1 to kMaxIndicatorIndex are refused.
    bool saveIndicatorPosition(const QString& pictureKey, int index, double left, double top,
                               QString* error = nullptr) const;

    // The stored row of one indicator of a picture: its picture's id and its area (no value kept).
    struct CopiedIndicator {
        qint64 pictureId = 0;
        QVariant area;
    };
    std::optional<CopiedIndicator> indicatorRow(const QString& pictureKey, int index,
                                                QString* error = nullptr) const;
    // Adds an indicator one above the picture's highest stored index; the new
    // index, or none when the picture has no indicator left or the index would
    // pass kMaxIndicatorIndex.
    std::optional<int> pasteIndicator(qint64 pictureId, double left, double top, const QVariant& area,
                                      QString* error = nullptr) const;
    // Deletes the row of one indicator of a picture (its channels and rules stay).
    bool deleteIndicator(const QString& pictureKey, int index, QString* error = nullptr) const;

    // The area of one indicator of a picture, provided that area has a preset
    // rule on the picture: with the area's name and the indicator's row id.
    struct RuledArea {
        int area = 0; // 0 also for no value
        QString name;
        qint32 indicatorId = 0;
    };
    std::optional<RuledArea> ruledAreaOf(const QString& pictureKey, int index,
                                         QString* error = nullptr) const;
    // The area of one indicator of a picture (0 for no value); none when the
    // indicator has no row.
    std::optional<int> indicatorArea(const QString& pictureKey, int index, QString* error = nullptr) const;

    // The views directly under a parent (0: the top), in their order.
    struct TreeRow {
        qint32 id = 0;
        QString label;
    };
    QList<TreeRow> childrenOf(qint32 parentId, QString* error = nullptr) const;
    // Stores a view's place as fractions of the viewport, and its indicator
    // size when one is given. False (nothing changed) when the view has no row.
    bool saveViewPlace(qint32 treeViewId, double left, double width, double top, double height,
                       std::optional<int> iconsize, QString* error = nullptr) const;
    // Adds a view "New View" under an existing view with the parent's picture
    // and place, ordered by its own id; none when the parent has no row.
    std::optional<qint32> addView(qint32 parentId, const QString& label, QString* error = nullptr) const;
    bool renameView(qint32 treeViewId, const QString& label, QString* error = nullptr) const;
    // Deletes a view and every view left without a parent, level by level, in
    // one transaction; the number of passes that found views below, or none
    // when nothing was deleted.
    std::optional<int> deleteView(qint32 treeViewId, QString* error = nullptr) const;
    // Moves view s under view t at t's order, after shifting every order of t
    // or more, in one transaction; false (nothing changed) when either row is missing.
    bool moveView(qint32 s, qint32 t, QString* error = nullptr) const;

    // Gives a view another picture and place; its indicator size stays.
    bool saveViewPicture(qint32 treeViewId, const QString& wmfFile, double left, double width, double top,
                         double height, QString* error = nullptr) const;

    // The names of an area and of one of its presets; empty when none.
    QString areaName(int area) const;
    QString presetName(int area, int preset) const;

    // One indicator's part in an area's colour rules on one picture.
    struct DefaultLook {
        int index = 0;
        qint64 colour = 0;
    };
    struct RuleLook {
        int index = 0;
        qint64 colour = 0;
        QString icon; // empty: show the colour
    };
    // The colour rules of every area of one picture, read once and kept while
    // the picture's indicators are followed: per area the default colour of
    // each of its indicators, and per area and preset the rule of each.
    struct PictureRules {
        QHash<int, QList<DefaultLook>> defaults;
        QHash<int, QHash<int, QList<RuleLook>>> rules;
    };
    PictureRules rulesOf(const QString& pictureKey, QString* error = nullptr) const;

private:
    QSqlDatabase db() const { return QSqlDatabase::database(m_connection, false); }

    QString m_connection;
};
