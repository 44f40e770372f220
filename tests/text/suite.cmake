tavrik_test(text
  SOURCES text/charset_test.cpp text/convert_test.cpp text/oracle_test.cpp
          text/console_test.cpp text/utf8_test.cpp
  MODULES tavrik_platform tavrik_util tavrik_text)
