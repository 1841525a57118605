// The operator panel of the live chain: the system started and stopped from a profile, all
// components activated and deactivated, a three-view set of image files sent to the camera
// port of CaptureDirector, the pace of the shapes (sets per second and the latency from
// capture to shape) and the last shape.
import { ShapeView } from './viewer3d.js';

export class OperatorPanel {
  constructor(root, editor) {
    this.root = root;
    this.editor = editor;
    this.shapeView = null;
    this.shownShape = '';
    const $ = (id) => root.querySelector(`#${id}`);
    this.profiles = $('operator-profile');
    $('operator-start').onclick = () => editor.act('/api/operator/start', { name: this.profiles.value }, (a) => a?.summary || 'started');
    $('operator-stop').onclick = () => editor.act('/api/operator/stop', { name: this.profiles.value }, (a) => a?.summary || 'stopped');
    for (const [id, verb] of [['operator-activate', 'act'], ['operator-deactivate', 'deact']]) {
      $(id).onclick = () => {
        const paths = editor.state.system.components.filter((c) => c.state !== 'Unreachable').map((c) => c.path);
        editor.act('/api/lifecycle', { action: verb, components: paths });
      };
    }
    $('operator-send').onclick = () => this.send();
    $('operator-results').onclick = () => editor.showTab('results');
    // A shape that came while the panel was hidden is drawn when it is shown.
    document.querySelector('#tabs button[data-tab=operator]').addEventListener('click', () => this.showShape(this.latest));
    this.listProfiles();
  }

  async listProfiles() {
    try {
      const answer = await (await fetch('/api/profiles')).json();
      this.profiles.replaceChildren(...(answer.profiles || []).map((name) => new Option(name, name)));
    } catch (error) {
      this.editor.showMessage(`profiles: ${error.message}`);
    }
  }

  // The three chosen files, in the order left, centre, right (their names' order).
  async send() {
    const files = [...this.root.querySelector('#operator-images').files].sort((a, b) => a.name.localeCompare(b.name));
    if (files.length !== 3) { this.editor.showMessage(`choose three image files (left, centre, right), not ${files.length}`); return; }
    const images = await Promise.all(files.map((file) => new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve({ name: file.name, data: reader.result });
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(file);
    })));
    this.editor.act('/api/operator/send', { images }, (a) => a?.summary || 'sent');
  }

  listen(events) {
    events.addEventListener('operator', (event) => this.showPace(JSON.parse(event.data)));
    events.addEventListener('results', (event) => this.showShape(JSON.parse(event.data)));
  }

  showPace(pace) {
    const $ = (id) => this.root.querySelector(`#${id}`);
    const seconds = (value) => (value === null || value === undefined ? '–' : `${value.toFixed(2)} s`);
    $('operator-rate').textContent = `${pace.rate.toFixed(2)} sets/s`;
    $('operator-rate').dataset.rate = pace.rate;
    $('operator-sets').dataset.sets = pace.sets;
    $('operator-sets').textContent = `${pace.sets} shapes (rate over the last ${pace.window} s)`;
    $('operator-latency').textContent = `${seconds(pace.latency)} (mean ${seconds(pace.meanLatency)})`;
  }

  // The last depth surface, in a small 3D view of its own while the panel is in sight.
  showShape(results) {
    this.latest = results;
    const item = results?.surface;
    const caption = this.root.querySelector('#operator-shape-source');
    if (!item) { caption.textContent = 'no shape yet'; return; }
    const url = this.editor.fileUrl(item);
    const key = `${url}:${item.stamp}`;
    if (key === this.shownShape || this.root.hidden) return;
    this.shownShape = key;
    caption.textContent = `${item.path} · ${new Date(item.stamp * 1000).toLocaleTimeString()}`;
    this.shapeView ??= new ShapeView(this.root.querySelector('#operator-shape'));
    this.shapeView.showSurface(url, this.editor.fileUrl({ ...item, path: item.texture }))
      .catch((error) => this.editor.showMessage(error.message));
  }
}
