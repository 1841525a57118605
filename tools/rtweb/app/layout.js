// Where the boxes go and which part of the drawing is in sight.
//
// The automatic places come from dagre's layered layout: every group of components joined
// by data connections is laid out left to right along its data flow, the largest group (the
// live chain) first, each further group below the one before; components joined to nothing
// (the map chain, whose components only share files) follow in a row of their own below.
// The view is the drawing's viewBox: the wheel zooms about the pointer, dragging the
// background pans, and fit() shows every box.
import dagre from './vendor/dagre/dist/dagre.esm.js';

const MARGIN = 20;
const GROUP_GAP = 70;
const ROW_GAP = 80;  // wider than the gap app.js keeps between boxes side by side

// Groups of components joined by connections (data or service), largest first, then the
// components joined to nothing; within a group, the order of `components`.
function groups(components, connections) {
  const group = new Map(components.map((c) => [c.path, c.path]));
  const find = (path) => {
    while (group.get(path) !== path) path = group.get(path);
    return path;
  };
  for (const connection of connections) {
    const a = connection.from.component;
    const b = connection.to.component;
    if (group.has(a) && group.has(b)) group.set(find(a), find(b));
  }
  const members = new Map();
  for (const component of components) {
    const root = find(component.path);
    if (!members.has(root)) members.set(root, []);
    members.get(root).push(component);
  }
  const joined = [...members.values()].filter((list) => list.length > 1);
  joined.sort((a, b) => b.length - a.length);
  const alone = [...members.values()].filter((list) => list.length === 1).flat();
  return { joined, alone };
}

// One group by dagre, placed with its top left corner at (left, top); returns its height.
function layGroup(members, connections, size, left, top, places) {
  const graph = new dagre.graphlib.Graph({ multigraph: true });
  graph.setGraph({ rankdir: 'LR', nodesep: 40, ranksep: 110, marginx: 0, marginy: 0 });
  graph.setDefaultEdgeLabel(() => ({}));
  const inGroup = new Set(members.map((c) => c.path));
  for (const component of members) graph.setNode(component.path, size(component));
  for (const connection of connections) {
    const { from, to } = connection;
    if (!inGroup.has(from.component) || !inGroup.has(to.component) || from.component === to.component) continue;
    // Data flow sets the ranks; a service connection only keeps its ends near each other.
    const service = connection.kind === 'service';
    graph.setEdge(from.component, to.component, { weight: service ? 0 : 1, minlen: service ? 0 : 1 },
      `${from.port}>${to.port}`);
  }
  dagre.layout(graph);
  let bottom = top;
  for (const component of members) {
    const node = graph.node(component.path);
    const place = { x: Math.round(left + node.x - node.width / 2), y: Math.round(top + node.y - node.height / 2) };
    places.set(component.path, place);
    bottom = Math.max(bottom, place.y + node.height);
  }
  return bottom - top;
}

// Automatic places of every component: path -> {x, y}. size(component) is {width, height}.
// connections are oriented from out port to in port, with kind 'data' or 'service'.
export function autoPlaces(components, connections, size) {
  const places = new Map();
  const { joined, alone } = groups(components, connections);
  let top = MARGIN;
  for (const members of joined) top += layGroup(members, connections, size, MARGIN, top, places) + GROUP_GAP;
  // Components joined to nothing: rows left to right, as wide as the widest group or four boxes.
  const widest = Math.max(0, ...[...places.entries()].map(([path, place]) =>
    place.x + size(components.find((c) => c.path === path)).width));
  const fourWide = alone.slice(0, 4).reduce((sum, c) => sum + size(c).width + ROW_GAP, MARGIN);
  const rowWidth = Math.max(widest, fourWide);
  let x = MARGIN;
  let rowHeight = 0;
  for (const component of alone) {
    const { width, height } = size(component);
    if (x > MARGIN && x + width > rowWidth) {
      top += rowHeight + GROUP_GAP;
      x = MARGIN;
      rowHeight = 0;
    }
    places.set(component.path, { x, y: top });
    x += width + ROW_GAP;
    rowHeight = Math.max(rowHeight, height);
  }
  return places;
}

// The part of the drawing in sight, as the SVG's viewBox.
export class DrawingView {
  constructor(svg) {
    this.svg = svg;
    this.box = null; // {x, y, width, height} in drawing units
    this.content = null;
    svg.addEventListener('wheel', (event) => this.wheel(event), { passive: false });
    svg.addEventListener('pointerdown', (event) => this.startPan(event));
  }

  // The pane's size in pixels.
  pane() {
    const r = this.svg.getBoundingClientRect();
    return { width: Math.max(r.width, 1), height: Math.max(r.height, 1) };
  }

  // Pixels per drawing unit.
  scale() {
    return this.box ? this.pane().width / this.box.width : 1;
  }

  apply() {
    const { x, y, width, height } = this.box;
    this.svg.setAttribute('viewBox', `${x} ${y} ${width} ${height}`);
    this.svg.dataset.scale = this.scale().toFixed(4);
  }

  // The bounds of every box (and how many there are); when boxes come or go, all are
  // fitted into view.
  update(content, count) {
    const changed = count !== this.count;
    this.count = count;
    this.content = content;
    if (changed || !this.box) this.fit();
    else this.keepAspect();
  }

  // Every box in sight, at most at its own size.
  fit() {
    const pane = this.pane();
    const content = this.content || { x: 0, y: 0, width: pane.width, height: pane.height };
    const scale = Math.min(1, pane.width / (content.width + 2 * MARGIN), pane.height / (content.height + 2 * MARGIN));
    const width = pane.width / scale;
    const height = pane.height / scale;
    this.box = { x: content.x - (width - content.width) / 2, y: content.y - (height - content.height) / 2, width, height };
    this.apply();
  }

  // The pane changed size: the same scale, the same top left corner.
  keepAspect() {
    const pane = this.pane();
    const scale = this.scale();
    this.box = { ...this.box, width: pane.width / scale, height: pane.height / scale };
    this.apply();
  }

  // Zooms by `factor` about the pane point (px, py) in pixels.
  zoom(factor, px, py) {
    const pane = this.pane();
    const scale = Math.min(4, Math.max(0.1, this.scale() * factor));
    const ax = this.box.x + (px / pane.width) * this.box.width;
    const ay = this.box.y + (py / pane.height) * this.box.height;
    const width = pane.width / scale;
    const height = pane.height / scale;
    this.box = { x: ax - (px / pane.width) * width, y: ay - (py / pane.height) * height, width, height };
    this.apply();
  }

  wheel(event) {
    if (!this.box) return;
    event.preventDefault();
    const r = this.svg.getBoundingClientRect();
    this.zoom(Math.exp(-event.deltaY * 0.0015), event.clientX - r.left, event.clientY - r.top);
  }

  // Dragging where there is no box, port or connection moves the view.
  startPan(event) {
    if (event.button !== 0 || !this.box || event.target.closest('g.box, #connections g')) return;
    event.preventDefault();
    const start = { x: event.clientX, y: event.clientY, box: { ...this.box } };
    const scale = this.scale();
    this.svg.classList.add('panning');
    const move = (e) => {
      this.box = { ...start.box, x: start.box.x - (e.clientX - start.x) / scale, y: start.box.y - (e.clientY - start.y) / scale };
      this.apply();
    };
    const up = () => {
      document.removeEventListener('pointermove', move);
      document.removeEventListener('pointerup', up);
      this.svg.classList.remove('panning');
    };
    document.addEventListener('pointermove', move);
    document.addEventListener('pointerup', up);
  }
}
