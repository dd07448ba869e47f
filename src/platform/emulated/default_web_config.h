#pragma once
// The web-post configuration a new machine starts with (stored encrypted as wpConfig.xml): both
// posts the program looks up, plain HTTP to the data center on the loopback.
//
// Post entries are read by attribute position, not name: post name, page extension, root
// element, method (unread), scheme ("0" = http), primary and secondary site, site-set selector
// ("0" = the first pair), the other pair, encryption flag ("1" = encrypted envelope).
// No comments inside the document: a comment among the entries would count as one.

namespace zv {

inline constexpr char kDefaultWebConfig[] =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
    "<wpconfig>\r\n"
    "  <fod name=\"NDATAPOST\">\r\n"
    "    <PR4>\r\n"
    "      <post name=\"wppatchautopatchrule\" ext=\"asp\" root=\"wppatchautopatchrule\" "
    "method=\"POST\" scheme=\"0\" site1=\"127.0.0.1:18080\" site2=\"127.0.0.1:18080\" "
    "siteset=\"0\" altsite1=\"127.0.0.1:18080\" altsite2=\"127.0.0.1:18080\" encrypt=\"0\"/>\r\n"
    "      <post name=\"wppthmsbbllist\" ext=\"asp\" root=\"wppthmsbbllist\" "
    "method=\"POST\" scheme=\"0\" site1=\"127.0.0.1:18080\" site2=\"127.0.0.1:18080\" "
    "siteset=\"0\" altsite1=\"127.0.0.1:18080\" altsite2=\"127.0.0.1:18080\" encrypt=\"0\"/>\r\n"
    "    </PR4>\r\n"
    "  </fod>\r\n"
    "</wpconfig>\r\n";

}  // namespace zv
