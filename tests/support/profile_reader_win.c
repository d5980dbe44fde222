/* The Windows profile reader as a program, for comparing the INI reader with it under Wine:
 * for each line "FILE\tSECTION\tKEY" of standard input, prints the value that
 * GetPrivateProfileStringA gives (default "<default>") on a line of its own. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(void) {
  char line[4096];
  char value[4096];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = 0;
    char* section = strchr(line, '\t');
    if (!section) continue;
    *section++ = 0;
    char* key = strchr(section, '\t');
    if (!key) continue;
    *key++ = 0;
    GetPrivateProfileStringA(section, key, "<default>", value, sizeof value, line);
    printf("%s\n", value);
  }
  return 0;
}
