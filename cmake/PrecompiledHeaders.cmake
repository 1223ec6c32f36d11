# Precompiled headers shared by many targets: one is compiled per kind and build, and every target of
# that kind reuses it (REUSE_FROM), instead of parsing GoogleTest, Qt and the standard library again
# in every unit.
#
# GCC takes a precompiled header only as the first thing a unit includes, and only when every macro
# defined before it (-D, the optimisation and sanitizer macros, __PIC__) is defined as it was when the
# header was compiled; macros a user defines beyond those must not appear in the header. The kind's
# own target (veltrane_pch) is therefore made with the fewest definitions its users share, and
# -Winvalid-pch, which CMake passes, makes a header that a target cannot use a warning and so, under
# -DVELTRANE_WERROR=ON, an error rather than a silently slower build.
#
# A precompiled header hides a missing include of a file that is compiled through it; the header
# check (cmake/HeaderCheck.cmake) compiles each product header alone, without one.
#
# The test programs compile through them in every build. The product's libraries may only where the
# build does not check the headers (not the optimised build, where each header's own unit includes
# it first, without one, and so checks it: cmake/HeaderCheck.cmake).
# A header seen by every unit of a library can change what an unqualified call finds
# (veltrane_library_pch below), which the optimised build, compiling the libraries without one,
# would not see: both builds run every test.
option(VELTRANE_PCH "Compile through shared precompiled headers" ON)
option(VELTRANE_LIBRARY_PCH "Compile the product's libraries through shared precompiled headers too" ON)
if(NOT VELTRANE_PCH OR VELTRANE_HEADER_CHECK)
  set(VELTRANE_LIBRARY_PCH OFF)
endif()

# The standard library's headers and Qt's that most units of the tests and the views include. A
# header here is seen by every unit of its kind, and through argument-dependent lookup can take a
# call from a function of the unit's own (veltrane_library_pch below); the libraries never include
# <iomanip>, and do without it; the tests' headers (VELTRANE_PCH_TEST_STD_HEADERS) have it.
set(veltrane_pch_std_first <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable>
  <cstdint> <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <future>)
set(veltrane_pch_std_rest <limits> <list> <map> <memory> <mutex> <optional> <random> <set> <sstream>
  <stdexcept> <string> <string_view> <thread> <unordered_map> <unordered_set> <utility> <variant> <vector>)
set(VELTRANE_PCH_STD_HEADERS ${veltrane_pch_std_first} ${veltrane_pch_std_rest})
set(VELTRANE_PCH_TEST_STD_HEADERS ${veltrane_pch_std_first} <iomanip> ${veltrane_pch_std_rest})
set(VELTRANE_PCH_QT_HEADERS <QtCore/QCoreApplication> <QtCore/QDateTime> <QtCore/QDir>
  <QtCore/QEvent> <QtCore/QLocale> <QtCore/QObject> <QtCore/QPointer> <QtCore/QString>
  <QtCore/QStringList> <QtCore/QTemporaryDir> <QtCore/QThreadPool> <QtCore/QTimer> <QtCore/QUrl>
  <QtCore/QVariant> <QtGui/QAction> <QtGui/QColor> <QtGui/QFontMetricsF> <QtGui/QGuiApplication>
  <QtGui/QImage> <QtGui/QKeyEvent> <QtGui/QMouseEvent> <QtGui/QPainter> <QtGui/QPainterPath>
  <QtGui/QPixmap> <QtWidgets/QAbstractButton> <QtWidgets/QApplication> <QtWidgets/QCheckBox>
  <QtWidgets/QDialog> <QtWidgets/QFrame> <QtWidgets/QGridLayout> <QtWidgets/QHBoxLayout>
  <QtWidgets/QLabel> <QtWidgets/QLineEdit> <QtWidgets/QMenu> <QtWidgets/QMessageBox>
  <QtWidgets/QPushButton> <QtWidgets/QScrollArea> <QtWidgets/QScrollBar> <QtWidgets/QStyle>
  <QtWidgets/QToolButton> <QtWidgets/QVBoxLayout> <QtWidgets/QWidget>)

# veltrane_pch(<name> HEADERS <header>... [LIBRARIES <target>...] [INCLUDES_OF <target>...]
#              [DEFINITIONS <definition>...] [OPTIONS <option>...])
#
# makes the target <name> that compiles HEADERS, in this order, into a precompiled header, with the
# usage requirements of LIBRARIES, only the include directories of INCLUDES_OF, DEFINITIONS, and
# OPTIONS, which its users are compiled with too.
set(veltrane_pch_retry ${CMAKE_CURRENT_LIST_DIR}/pch-retry.sh)
function(veltrane_pch name)
  cmake_parse_arguments(P "" "" "HEADERS;LIBRARIES;INCLUDES_OF;DEFINITIONS;OPTIONS" ${ARGN})
  set(unit ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${unit} CONTENT "// The unit that the precompiled header ${name} is made with.\n")
  add_library(${name} OBJECT ${unit})
  target_link_libraries(${name} PRIVATE ${P_LIBRARIES})
  # Its users take the same libraries, whose definitions (FMT_SHARED, QT_CORE_LIB) the header was
  # compiled with and GCC requires of every unit that uses it.
  set_property(TARGET ${name} PROPERTY VELTRANE_PCH_LIBRARIES ${P_LIBRARIES})
  target_compile_options(${name} PRIVATE ${P_OPTIONS})
  set_property(TARGET ${name} PROPERTY VELTRANE_PCH_OPTIONS ${P_OPTIONS})
  foreach(target IN LISTS P_INCLUDES_OF)
    target_include_directories(${name} SYSTEM PRIVATE $<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_compile_definitions(${name} PRIVATE ${P_DEFINITIONS})
  set(headers)
  foreach(header IN LISTS P_HEADERS)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(${name} PRIVATE ${headers})
  # GCC fails to write a precompiled header in some runs, never the same way twice (see the script).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_property(TARGET ${name} PROPERTY CXX_COMPILER_LAUNCHER
                 sh ${veltrane_pch_retry} ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endfunction()

# veltrane_use_pch(<pch> <target>...): the targets' C++ units include the precompiled header first,
# with the libraries it was made with.
function(veltrane_use_pch pch)
  get_target_property(libraries ${pch} VELTRANE_PCH_LIBRARIES)
  get_target_property(options ${pch} VELTRANE_PCH_OPTIONS)
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} REUSE_FROM ${pch})
    if(libraries)
      target_link_libraries(${target} PRIVATE ${libraries})
    endif()
    if(options)
      target_compile_options(${target} PRIVATE ${options})
    endif()
  endforeach()
endfunction()

# veltrane_targets_under(<out> <directory>): the targets defined in the directory and below it.
function(veltrane_targets_under out directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    veltrane_targets_under(below ${subdirectory})
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# veltrane_compiles_cxx(<out> <target>): whether the target compiles C++ units of its own.
function(veltrane_compiles_cxx out target)
  set(${out} FALSE PARENT_SCOPE)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY)$")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.(cpp|cxx|cc)$")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# veltrane_uses_qt(<out> <target>): whether the target is built on Qt (moc, or Qt linked directly).
function(veltrane_uses_qt out target)
  get_target_property(automoc ${target} AUTOMOC)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  set(${out} FALSE PARENT_SCOPE)
  if(automoc OR libraries MATCHES "(^|;)Qt6::")
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

# veltrane_links_qt(<out> <target>): whether the target is built on Qt, through what it links or the
# usage requirements of the libraries that those link in turn.
function(veltrane_links_qt out target)
  set(${out} FALSE PARENT_SCOPE)
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(seen)
  while(queue)
    list(POP_FRONT queue library)
    if(library MATCHES "^Qt6::")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(library IN_LIST seen OR NOT TARGET ${library})
      continue()
    endif()
    list(APPEND seen ${library})
    get_target_property(more ${library} INTERFACE_LINK_LIBRARIES)
    if(more)
      # What a static library links privately ($<LINK_ONLY:...>) passes no compile flags on.
      list(FILTER more EXCLUDE REGEX "^\\$<")
      list(APPEND queue ${more})
    endif()
  endwhile()
endfunction()

# veltrane_library_pch(<target>): a library of the kit or the models compiles through the kit's
# precompiled header, where the build does not check the headers. The sensor commands' library does
# not: its calls of its own quoted(std::string_view) with a std::string would go to std::quoted,
# which <filesystem> and the JSON library bring in.
function(veltrane_library_pch target)
  if(VELTRANE_LIBRARY_PCH AND NOT target STREQUAL "veltrane_sensor")
    veltrane_use_pch(veltrane_kit_pch ${target})
  endif()
endfunction()
