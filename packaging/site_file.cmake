# cmake -DIN=FILE -DOUT=FILE -P site_file.cmake: a site file as the display reads it, from its
# UTF-8 source: Windows line ends, GBK text.
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}.utf8" "${text}")
execute_process(COMMAND iconv -f UTF-8 -t GBK "${OUT}.utf8" OUTPUT_FILE "${OUT}"
                RESULT_VARIABLE status)
file(REMOVE "${OUT}.utf8")
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${IN} cannot be written in GBK")
endif()
