// Which part of zubrik-server answers a request: the protocol's folders go to its handlers, every other path
// to the web pages.
#include "route.h"

#include "protocol/handlers.h"
#include "web/web_pages.h"

Reply handle_request(StoreDb* db, const Request& request) {
    // Without a storage connection the protocol's answer "cannot be reached" serves every path.
    if (!db || is_protocol_path(request.path)) return protocol_request(db, request);
    return web_request(db, request);
}
