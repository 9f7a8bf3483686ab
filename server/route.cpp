// Which part of zubrik-server answers a request: the protocol's folders go to its handlers, every other path
// to the web pages.
#include "route.h"

#include "protocol/handlers.h"
#include "web/web_pages.h"

Reply handle_request(StoreDb* db, const Request& request) {
    // Without a storage connection the protocol's answer "cannot be reached" serves every path.
    bool protocol = is_protocol_path(request.path);
    Reply reply = !db || protocol ? protocol_request(db, request) : web_request(db, request);
    if (!protocol) reply.route = "web";
    return reply;
}
