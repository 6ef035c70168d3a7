# Precompiled headers: the Qt and standard headers that most files include,
# parsed once instead of in every file. Core gets its own set without widgets,
# so a widget include there still fails; every target above reuses one set
# built by a small target of its own, and the tests one with GoogleTest too.

set(LUMAROTH_PCH_CORE_HEADERS
  <algorithm> <array> <cmath> <functional> <memory> <optional> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo>
  <QHash> <QList> <QObject> <QPointer> <QSet> <QSqlDatabase> <QSqlError> <QSqlQuery>
  <QSqlRecord> <QString> <QStringList> <QTimer> <QVariant>)

set(LUMAROTH_PCH_UI_HEADERS ${LUMAROTH_PCH_CORE_HEADERS}
  <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGridLayout> <QGroupBox>
  <QHBoxLayout> <QHeaderView> <QKeyEvent> <QLabel> <QLineEdit> <QListWidget> <QMenu>
  <QMouseEvent> <QPushButton> <QTableWidget> <QVBoxLayout> <QWidget>)

set(LUMAROTH_PCH_TEST_HEADERS ${LUMAROTH_PCH_UI_HEADERS} <gtest/gtest.h>)

# A target that only builds one precompiled header for others to reuse.
function(lumaroth_pch_holder name)
  set(_src ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${_src})
    file(WRITE ${_src} "// Holds the precompiled header that other targets reuse.\n")
  endif()
  add_library(${name} STATIC ${_src})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()

# The core set for a library that links no widgets, the widget set for the rest.
function(lumaroth_use_pch target holder)
  if(LUMAROTH_PCH)
    target_precompile_headers(${target} REUSE_FROM ${holder})
  endif()
endfunction()
