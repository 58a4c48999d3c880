// Quintar-browser-page: the sub-process program of the suite's embedded browser.
#include "browser_page.hpp"

int main(int argc, char **argv)
{
  return RunBrowserPage(argc, argv);
}
