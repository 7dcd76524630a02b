/*
 * Keeps the URLs in order of arrival for tests to compare.
 */
#include "UrlCatcher.h"

void UrlCatcher::open(const QUrl &url)
{
    urls.append(url);
}
