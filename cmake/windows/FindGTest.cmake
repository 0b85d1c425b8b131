# The Windows build compiles GoogleTest from Debian's source package
# (/usr/src/googletest) as part of the build (cmake/Windows.cmake); this
# module finds those targets, GTest::gtest, GTest::gtest_main, GTest::gmock.
if(TARGET GTest::gtest AND TARGET GTest::gtest_main AND TARGET GTest::gmock)
  set(GTest_FOUND TRUE)
  set(GTEST_FOUND TRUE)
else()
  set(GTest_FOUND FALSE)
  if(GTest_FIND_REQUIRED)
    message(FATAL_ERROR "GoogleTest: the in-tree build from /usr/src/googletest is missing")
  endif()
endif()
