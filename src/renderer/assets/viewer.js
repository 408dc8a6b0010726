(function () {
  "use strict";
  // Stand-in until the interactive viewer lands: it only reads the map data
  // island and reports how many endpoints the page holds.
  var island = document.getElementById("api-map-data");
  var count = document.getElementById("result-count");
  if (!island || !count) {
    return;
  }
  var map = JSON.parse(island.textContent || "{}");
  var endpoints = Array.isArray(map.endpoints) ? map.endpoints.length : 0;
  count.textContent = endpoints + (endpoints === 1 ? " endpoint" : " endpoints");
})();
