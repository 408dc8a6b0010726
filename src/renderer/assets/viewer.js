// @ts-check
// Viewer page: reads the map from the page, wires search, filters, theme,
// zoom and pan, and hands stations to the endpoint workspace.
/* global RailvaneViewerCore */
(function (core) {
  "use strict";

  var required = function (selector) {
    var element = document.querySelector(selector);
    if (!element) throw new Error("railvane viewer is missing " + selector);
    return element;
  };

  var island = required("#api-map-data");
  var svg = required(".api-map");
  var viewport = required("#map-viewport");
  var layer = required("#workspace-layer");
  var search = required("#search");
  var methodFilter = required("#method-filter");
  var resultCount = required("#result-count");
  var openBackend = required("#open-backend");
  var resetBackend = required("#reset-backend");
  var map = JSON.parse(island.textContent || "{}");
  if (!core.isPlainObject(map)) map = {};
  var endpoints = core.listOf(map.endpoints);

  var readViewBox = function () {
    var defaults = [0, 0, 1200, 800];
    var parts = String(svg.getAttribute("viewBox") || "0 0 1200 800").trim().split(/[\s,]+/);
    return defaults.map(function (fallback, index) {
      var number = Number(parts[index]);
      return parts[index] !== undefined && parts[index] !== "" && Number.isFinite(number) ? number : fallback;
    });
  };
  var base = readViewBox();
  var view = base.slice();
  var kindFilter = "all";
  var pan = null;

  // Writing an SVG attribute lays the whole map out again, even with the
  // value it had: unchanged values are left alone.
  var setMapAttribute = function (name, value) {
    if (svg.getAttribute(name) !== value) svg.setAttribute(name, value);
  };

  var writeView = function () {
    setMapAttribute("viewBox", view.join(" "));
  };

  var alignTop = false;
  var fit = function () {
    alignTop = core.isCompact();
    if (alignTop) {
      var w = base[2] * 0.82;
      view = [base[0] + (base[2] - w) / 2, base[1], w, base[3] * 0.82];
      setMapAttribute("preserveAspectRatio", "xMidYMin meet");
    } else {
      view = base.slice();
      setMapAttribute("preserveAspectRatio", "xMidYMid meet");
    }
    writeView();
  };

  // View units per screen pixel and where the drawn view starts on screen.
  // "meet" scales by the tighter side and centres the other (or aligns it to
  // the top), so a tall map in a wide box must not be read as stretched.
  var drawn = function (box) {
    var k = Math.max(view[2] / box.width, view[3] / box.height);
    return { k: k, left: box.left + (box.width - view[2] / k) / 2,
      top: box.top + (alignTop ? 0 : (box.height - view[3] / k) / 2) };
  };

  var zoomAt = function (factor, px, py) {
    var box = svg.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return;
    var x = view[0], y = view[1], w = view[2], h = view[3];
    var scale = drawn(box);
    if (!(scale.k > 0)) return;
    var ux = x + (px - scale.left) * scale.k;
    var uy = y + (py - scale.top) * scale.k;
    var width = Math.min(Math.max(w * factor, Math.min(0.22 * base[2], readableWidth(box))), 2 * base[2]);
    var height = width * (h / w);
    var rx = (ux - x) / w, ry = (uy - y) / h;
    view = [ux - rx * width, uy - ry * height, width, height];
    writeView();
  };

  // Station labels are set READABLE_PX high at the closest zoom, however large the
  // map: the view may narrow past 0.22 of the map until they are.
  var READABLE_PX = 16;
  var labelUnits = 0;
  var readableWidth = function (box) {
    if (!(labelUnits > 0)) {
      // The label's font size, in map units: its box may not be laid out yet.
      var label = svg.querySelector(".station .endpoint-label");
      var size = label ? parseFloat(window.getComputedStyle(label).fontSize) : NaN;
      labelUnits = size > 0 ? size : 13;
    }
    // "meet" draws by the tighter side: units per pixel = width * perWidth.
    var perWidth = Math.max(1 / box.width, (view[3] / view[2]) / box.height);
    return labelUnits / (READABLE_PX * perWidth);
  };

  // The map box of a station: its drawing moved by its translation.
  var stationBox = function (station) {
    var local = station.getBBox();
    var m = /translate\(\s*(-?[\d.]+)[\s,]+(-?[\d.]+)/.exec(station.getAttribute("transform") || "");
    var dx = m ? Number(m[1]) : 0, dy = m ? Number(m[2]) : 0;
    return { x: local.x + dx, y: local.y + dy, width: local.width, height: local.height };
  };

  // Shows the stations the filters leave: all of them in view, or one alone
  // centred at a readable size and opened.
  var showMatches = function () {
    var box = svg.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return;
    var matches = Array.from(svg.querySelectorAll(".station")).filter(function (s) {
      return !s.classList.contains("is-muted");
    });
    if (matches.length === 0) return;
    var x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (var station of matches) {
      var b = stationBox(station);
      x0 = Math.min(x0, b.x);
      y0 = Math.min(y0, b.y);
      x1 = Math.max(x1, b.x + b.width);
      y1 = Math.max(y1, b.y + b.height);
    }
    var aspect = view[3] / view[2];
    var readable = readableWidth(box);
    var width = matches.length === 1 ? Math.min(readable, 2 * base[2])
      : Math.min(Math.max((x1 - x0) * 1.1, (y1 - y0) * 1.1 / aspect, readable), 2 * base[2]);
    var height = width * aspect;
    view = [(x0 + x1) / 2 - width / 2, (y0 + y1) / 2 - height / 2, width, height];
    writeView();
    if (matches.length === 1) openStation(matches[0]);
  };

  var zoomCentre = function (factor) {
    var box = svg.getBoundingClientRect();
    zoomAt(factor, box.left + box.width / 2, box.top + box.height / 2);
  };

  // Page theme: the map's rendered theme picks it; "auto" follows the system.
  var root = document.documentElement;
  var themeChosen = false;
  var lightScheme = typeof window.matchMedia === "function"
    ? window.matchMedia("(prefers-color-scheme: light)") : null;
  var followScheme = function () {
    if (themeChosen) return;
    if (svg.classList.contains("theme-paper")) root.setAttribute("data-theme", "paper");
    else if (svg.classList.contains("theme-midnight")) root.setAttribute("data-theme", "midnight");
    else root.setAttribute("data-theme", lightScheme && lightScheme.matches ? "paper" : "midnight");
  };
  followScheme();
  if (lightScheme && typeof lightScheme.addEventListener === "function") {
    lightScheme.addEventListener("change", followScheme);
  }

  fit();
  if (typeof window.matchMedia === "function") {
    var compactQuery = window.matchMedia(core.COMPACT);
    if (typeof compactQuery.addEventListener === "function") compactQuery.addEventListener("change", fit);
  }

  var seenMethods = new Set();
  for (var endpoint of endpoints) {
    if (!core.isPlainObject(endpoint) || endpoint.method === undefined) continue;
    var method = String(endpoint.method);
    if (seenMethods.has(method)) continue;
    seenMethods.add(method);
    var option = document.createElement("option");
    option.value = method;
    option.textContent = method;
    methodFilter.appendChild(option);
  }

  var dependencyKinds = new Map();
  for (var dependency of core.listOf(map.dependencies)) {
    if (core.isPlainObject(dependency)) dependencyKinds.set(String(dependency.id), String(dependency.kind));
  }

  // The simulated back end is optional: without it the map still works. It
  // is built once the map is wired (or at its first use), so that a large
  // map answers search, zoom and pan first.
  var workspace = null;
  var backendTried = false;
  var backendStatus = document.querySelector(".backend-status");
  var startBackend = function () {
    if (backendTried) return workspace;
    backendTried = true;
    try {
      var store = new core.VirtualBackendStore(core.buildVirtualBackend(map, 42));
      var engine = new core.VirtualBackendEngine(map, store);
      workspace = new core.EndpointWorkspace(layer, map, store, engine);
    } catch (error) {
      var message = error && error.message ? String(error.message) : "Virtual backend could not be built";
      if (backendStatus) backendStatus.textContent = "Virtual backend unavailable: " + message;
      openBackend.disabled = true;
      resetBackend.disabled = true;
    }
    return workspace;
  };

  var MUTED = ".station.is-muted, .dependency-rail.is-muted, .dependency-line.is-muted, .legend-item.is-muted";
  var applyFilters = function () {
    var query = String(search.value).trim().toLowerCase();
    var methodValue = methodFilter.value;
    // Nothing filtered, as at start-up: every station shows, and only muted
    // elements need touching.
    if (query === "" && methodValue === "all" && kindFilter === "all") {
      for (var mutedElement of svg.querySelectorAll(MUTED)) mutedElement.classList.remove("is-muted");
      resultCount.textContent = svg.querySelectorAll(".station").length + " of " + endpoints.length + " stations";
      return;
    }
    var shown = 0;
    for (var station of svg.querySelectorAll(".station")) {
      var stationMethod = station.getAttribute("data-method") || "";
      var text = (stationMethod + " " + (station.getAttribute("data-path") || "")).toLowerCase();
      var matches = (query === "" || text.includes(query)) &&
        (methodValue === "all" || methodValue === stationMethod);
      if (matches && kindFilter !== "all") {
        matches = String(station.getAttribute("data-dependencies") || "").split(",").some(function (id) {
          return id !== "" && dependencyKinds.get(id) === kindFilter;
        });
      }
      station.classList.toggle("is-muted", !matches);
      if (matches) shown += 1;
    }
    for (var line of svg.querySelectorAll(".dependency-rail, .dependency-line, .legend-item")) {
      line.classList.toggle("is-muted", kindFilter !== "all" && line.getAttribute("data-kind") !== kindFilter);
    }
    resultCount.textContent = shown + " of " + endpoints.length + " stations";
  };

  var openStation = function (station) {
    var id = station ? station.getAttribute("data-endpoint-id") : null;
    if (id !== null && startBackend()) workspace.openEndpoint(id);
  };

  var kindFilters = required("#kind-filters");
  var themeToggle = required("#theme-toggle");
  var zoomIn = required("#zoom-in");
  var zoomOut = required("#zoom-out");
  var fitMap = required("#fit-map");

  search.addEventListener("input", applyFilters);
  search.addEventListener("keydown", function (event) {
    if (event.key !== "Enter") return;
    event.preventDefault();
    applyFilters();
    showMatches();
  });
  methodFilter.addEventListener("change", applyFilters);
  kindFilters.addEventListener("click", function (event) {
    var button = event.target.closest("button[data-kind]");
    if (!button || !kindFilters.contains(button)) return;
    kindFilter = button.getAttribute("data-kind");
    for (var other of kindFilters.querySelectorAll("button[data-kind]")) {
      other.classList.toggle("active", other === button);
    }
    applyFilters();
  });
  themeToggle.addEventListener("click", function () {
    themeChosen = true;
    root.setAttribute("data-theme", root.getAttribute("data-theme") === "paper" ? "midnight" : "paper");
  });
  zoomIn.addEventListener("click", function () { zoomCentre(0.82); });
  zoomOut.addEventListener("click", function () { zoomCentre(1.22); });
  fitMap.addEventListener("click", fit);
  openBackend.addEventListener("click", function () { if (startBackend()) workspace.openBackend(); });
  resetBackend.addEventListener("click", function () { if (startBackend()) workspace.resetBackend(); });

  svg.addEventListener("click", function (event) {
    if (pan && pan.moved) return;
    openStation(event.target.closest(".station"));
  });
  svg.addEventListener("keydown", function (event) {
    if (event.key !== "Enter" && event.key !== " ") return;
    var station = event.target.closest(".station");
    if (!station) return;
    event.preventDefault();
    openStation(station);
  });
  viewport.addEventListener("wheel", function (event) {
    event.preventDefault();
    zoomAt(event.deltaY > 0 ? 1.1 : 0.9, event.clientX, event.clientY);
  }, { passive: false });
  viewport.addEventListener("pointerdown", function (event) {
    if (event.button !== 0 || event.target.closest(".station")) return;
    viewport.setPointerCapture(event.pointerId);
    pan = { pointerId: event.pointerId, startX: event.clientX, startY: event.clientY,
      x: view[0], y: view[1], moved: false, active: true };
    viewport.classList.add("dragging");
  });
  viewport.addEventListener("pointermove", function (event) {
    if (!pan || !pan.active || event.pointerId !== pan.pointerId) return;
    var dx = event.clientX - pan.startX, dy = event.clientY - pan.startY;
    if (Math.abs(dx) + Math.abs(dy) > 3) pan.moved = true;
    var box = svg.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return;
    var k = drawn(box).k;
    if (!(k > 0)) return;
    view[0] = pan.x - dx * k;
    view[1] = pan.y - dy * k;
    writeView();
  });
  var endPan = function (event) {
    if (!pan || !pan.active || event.pointerId !== pan.pointerId) return;
    if (viewport.hasPointerCapture(event.pointerId)) viewport.releasePointerCapture(event.pointerId);
    viewport.classList.remove("dragging");
    if (pan.moved) {
      // The click that ends a drag must not open a window.
      var ended = pan;
      ended.active = false;
      setTimeout(function () { if (pan === ended) pan = null; }, 0);
    } else {
      pan = null;
    }
  };
  viewport.addEventListener("pointerup", endPan);
  viewport.addEventListener("pointercancel", endPan);
  document.addEventListener("keydown", function (event) {
    if (event.key !== "/") return;
    var focused = document.activeElement;
    var tag = focused ? focused.tagName : "";
    if (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT") return;
    event.preventDefault();
    search.focus();
  });

  applyFilters();
  // Building the back end of a large map takes most of a second: it waits
  // until the page has loaded and the map has been drawn once. A station
  // opened before then builds it at once.
  var startAfterPaint = function () {
    if (typeof window.requestAnimationFrame === "function") {
      window.requestAnimationFrame(function () { setTimeout(startBackend, 0); });
    } else {
      setTimeout(startBackend, 0);
    }
  };
  if (document.readyState === "complete") startAfterPaint();
  else window.addEventListener("load", startAfterPaint);
})(RailvaneViewerCore);
