// The launcher's bridge as the sub-application sees it, and the saves that go through it.
// Nothing here touches the DOM until it is called.

// The parent window's bridge when the page is framed and the parent has one, else the page's own;
// null without one (also when looking fails).
export function find_host_bridge(win = globalThis.window) {
  try {
    if (!win) return null;
    if (win.parent && win.parent !== win && win.parent.__zrt) return win.parent.__zrt;
    return win.__zrt || null;
  } catch {
    return null;
  }
}

// The Base64 of the blob's bytes: the text after the first comma of its data URL.
export async function blob_base64(blob) {
  if (typeof FileReader === 'function') {
    const url = await new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.onerror = () => reject(reader.error || new Error('não deu para ler o arquivo'));
      reader.readAsDataURL(blob);
    });
    return url.slice(url.indexOf(',') + 1);
  }
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

function download_link(blob, name, win) {
  const doc = win.document;
  const url = win.URL.createObjectURL(blob);
  const link = doc.createElement('a');
  link.href = url;
  link.download = name;
  doc.body.appendChild(link);
  link.click();
  link.remove();
  win.setTimeout(() => win.URL.revokeObjectURL(url), 10000);
  return name;
}

async function save_with(command, blob, name, win) {
  const bridge = find_host_bridge(win);
  if (!bridge) return download_link(blob, name, win);
  const data = await blob_base64(blob);
  return bridge.invoke(command, { name, data });
}

// Saves through the launcher's save dialog: the saved path, or null when the user cancels. Without
// a launcher the browser downloads the blob under `name`, and `name` is answered.
export function save_via_host(blob, name, win = globalThis.window) {
  return save_with('lm_save_file', blob, name, win);
}

export function save_video_via_host(blob, name, win = globalThis.window) {
  return save_with('lm_save_video', blob, name, win);
}
