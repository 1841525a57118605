// The 3D views of the results: the depth surface of a shape file with its texture, an OBJ
// mesh, and the sections of a VRML map placed together. The mouse turns (left button),
// moves (right button) and zooms (wheel) every view.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { OBJLoader } from 'three/addons/loaders/OBJLoader.js';
import { VRMLLoader } from 'three/addons/loaders/VRMLLoader.js';

// The grid of a shape file: "S cols rows", then "d row col depth", "u row col u" and
// "v row col v" lines; x and y of a point are its column and row.
export function parseShapeFile(text) {
  let cols = 0;
  let rows = 0;
  let depth = null;
  let u = null;
  let v = null;
  let texture = '';
  for (const line of text.split(/\r?\n/)) {
    const parts = line.trim().split(/\s+/);
    switch (parts[0]) {
      case 'T': texture = parts[1] || ''; break;
      case 'S':
        cols = Number(parts[1]);
        rows = Number(parts[2]);
        if (!(cols > 1 && rows > 1 && cols * rows <= 1 << 22)) throw new Error(`shape file: bad size line "${line}"`);
        depth = new Float32Array(cols * rows);
        u = new Float32Array(cols * rows);
        v = new Float32Array(cols * rows);
        break;
      case 'd': case 'u': case 'v': {
        if (!depth) throw new Error('shape file: values before the size line');
        const row = Number(parts[1]);
        const col = Number(parts[2]);
        if (!(row >= 0 && row < rows && col >= 0 && col < cols)) continue;
        ({ d: depth, u, v })[parts[0]][row * cols + col] = Number(parts[3]);
        break;
      }
      default: break;
    }
  }
  if (!depth) throw new Error('shape file: no size line');
  return { cols, rows, depth, u, v, texture };
}

class View {
  constructor(container) {
    this.container = container;
    this.scene = new THREE.Scene();
    this.scene.background = new THREE.Color(0x111318);
    this.camera = new THREE.PerspectiveCamera(45, 1, 0.1, 10000);
    // The drawing buffer is kept so that the picture can be read back (screenshots, tests).
    this.renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    container.appendChild(this.renderer.domElement);
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.addEventListener('change', () => this.render());
    this.scene.add(new THREE.AmbientLight(0xffffff, 1.6));
    const light = new THREE.DirectionalLight(0xffffff, 1.4);
    light.position.set(1, 2, 3);
    this.scene.add(light);
    this.content = new THREE.Group();
    this.scene.add(this.content);
    new ResizeObserver(() => this.resize()).observe(container);
    this.resize();
  }

  resize() {
    const width = this.container.clientWidth;
    const height = this.container.clientHeight;
    if (!width || !height) return;
    this.renderer.setSize(width, height, false);
    this.renderer.domElement.style.width = '100%';
    this.renderer.domElement.style.height = '100%';
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    this.render();
  }

  render() {
    if (this.container.clientWidth) this.renderer.render(this.scene, this.camera);
  }

  clear() {
    this.shown = '';  // the URL of what is drawn, once it is
    for (const child of [...this.content.children]) {
      this.content.remove(child);
      child.traverse?.((node) => {
        node.geometry?.dispose();
        const materials = Array.isArray(node.material) ? node.material : node.material ? [node.material] : [];
        for (const material of materials) { material.map?.dispose(); material.dispose(); }
      });
    }
    this.render();
  }

  // Puts the camera in front of what is shown: looking along its thinnest extent (the
  // depth of a surface, the height of a map), tilted a little so that relief shows.
  frame(tilt = 0.35) {
    const box = new THREE.Box3().setFromObject(this.content);
    if (box.isEmpty()) return;
    const centre = box.getCenter(new THREE.Vector3());
    const size = box.getSize(new THREE.Vector3());
    const axes = ['x', 'y', 'z'];
    const thin = axes.reduce((best, axis) => (size[axis] < size[best] ? axis : best), 'z');
    const up = thin === 'y' ? 'z' : 'y';
    const view = new THREE.Vector3();
    view[thin] = Math.cos(tilt);
    view[up] = -Math.sin(tilt);
    this.camera.up.set(0, 0, 0);
    this.camera.up[up] = thin === 'y' ? -1 : 1;
    const radius = size.length() / 2 || 1;
    const distance = (radius * 1.15) / Math.tan(THREE.MathUtils.degToRad(this.camera.fov / 2));
    this.controls.target.copy(centre);
    this.camera.near = distance / 100;
    this.camera.far = distance * 10;
    this.camera.position.copy(centre).addScaledVector(view, distance);
    this.camera.updateProjectionMatrix();
    this.controls.update();
    this.render();
  }
}

async function fetchText(url) {
  const response = await fetch(url, { cache: 'no-store' });
  if (!response.ok) throw new Error(`${url}: ${response.status} ${(await response.text()).slice(0, 200)}`);
  return response.text();
}

function loadTexture(url) {
  return new Promise((resolve, reject) => new THREE.TextureLoader().load(url, resolve, undefined,
    () => reject(new Error(`cannot load the texture ${url}`))));
}

export class ShapeView extends View {
  async showSurface(shapeUrl, textureUrl) {
    const grid = parseShapeFile(await fetchText(shapeUrl));
    const texture = await loadTexture(textureUrl);
    texture.colorSpace = THREE.SRGBColorSpace;
    const { cols, rows } = grid;
    const positions = new Float32Array(cols * rows * 3);
    const uvs = new Float32Array(cols * rows * 2);
    for (let i = 0; i < rows; i++) {
      for (let j = 0; j < cols; j++) {
        const k = i * cols + j;
        // Row 0 on top; texture v runs down the image, three's from its bottom.
        positions.set([j - (cols - 1) / 2, (rows - 1) / 2 - i, grid.depth[k]], k * 3);
        uvs.set([grid.u[k], 1 - grid.v[k]], k * 2);
      }
    }
    const indices = [];
    for (let i = 0; i + 1 < rows; i++) {
      for (let j = 0; j + 1 < cols; j++) {
        const a = i * cols + j;
        indices.push(a, a + cols, a + 1, a + 1, a + cols, a + cols + 1);
      }
    }
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
    geometry.setAttribute('uv', new THREE.BufferAttribute(uvs, 2));
    geometry.setIndex(indices);
    geometry.computeVertexNormals();
    this.clear();
    this.content.add(new THREE.Mesh(geometry, new THREE.MeshBasicMaterial({ map: texture, side: THREE.DoubleSide })));
    this.frame();
    this.shown = shapeUrl;
  }

  async showMesh(objUrl) {
    const object = new OBJLoader().parse(await fetchText(objUrl));
    object.traverse((node) => {
      if (node.isMesh) node.material = new THREE.MeshNormalMaterial({ side: THREE.DoubleSide, flatShading: true });
    });
    this.clear();
    this.content.add(object);
    this.frame();
    this.shown = objUrl;
  }
}

// The VRML loader lays an elevation grid's rows along x and its columns along z, the
// transpose of the grid the world describes (columns along x, rows along z), and gives its
// default texture coordinates the same way. Puts every vertex back at (column, height, row)
// and its texture coordinate at (x, z) over the grid's extent, s along x and t along z.
function placeElevationGrid(mesh) {
  const position = mesh.geometry.getAttribute('position');
  const uv = mesh.geometry.getAttribute('uv');
  for (let k = 0; k < position.count; k++) {
    const x = position.getX(k);
    position.setX(k, position.getZ(k));
    position.setZ(k, x);
  }
  mesh.geometry.computeBoundingBox();
  const { min, max } = mesh.geometry.boundingBox;
  if (uv) {
    for (let k = 0; k < uv.count; k++) {
      uv.setXY(k, (position.getX(k) - min.x) / (max.x - min.x || 1), (position.getZ(k) - min.z) / (max.z - min.z || 1));
    }
    uv.needsUpdate = true;
  }
  position.needsUpdate = true;
  mesh.geometry.computeVertexNormals();
  mesh.geometry.computeBoundingSphere();
  // Swapping two axes turns every face over.
  for (const material of Array.isArray(mesh.material) ? mesh.material : [mesh.material]) material.side = THREE.DoubleSide;
}

export class MapView extends View {
  // Every section's world as it is written: each places itself by its own translation.
  async showSections(urls) {
    // The loader starts the loads of the textures itself; its manager says when they are in.
    let texturesIn;
    const textures = new Promise((resolve) => { texturesIn = resolve; });
    const manager = new THREE.LoadingManager(() => texturesIn());
    const loader = new VRMLLoader(manager);
    const worlds = await Promise.all(urls.map(async (url) => {
      const text = await fetchText(url);
      const world = loader.parse(text, url.slice(0, url.lastIndexOf('/') + 1));
      if (/\bElevationGrid\b/.test(text)) world.traverse((node) => { if (node.isMesh) placeElevationGrid(node); });
      return world;
    }));
    this.clear();
    for (const world of worlds) this.content.add(world);
    this.content.traverse((node) => { if (node.material?.map) node.material.map.colorSpace = THREE.SRGBColorSpace; });
    this.frame(0.6);
    await textures;
    this.render();
  }
}
