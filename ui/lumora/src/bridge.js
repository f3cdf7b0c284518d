// The launcher's bridge as the sub-application sees it, and the saves that go through it.
// Nothing here touches the DOM until it is called.

// The parent window's bridge when the page is framed and the parent has one, else the page's own;
// null without one (also when looking fails).
export function findHostBridge(win = globalThis.window) {
  try {
    if (!win) return null;
    if (win.parent && win.parent !== win && win.parent.__zrt) return win.parent.__zrt;
    return win.__zrt || null;
  } catch {
    return null;
  }
}

// The Base64 of the blob's bytes: the text after the first comma of its data URL.
export async function blobBase64(blob) {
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

function downloadLink(blob, name, win) {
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

async function saveWith(command, blob, name, win) {
  const bridge = findHostBridge(win);
  if (!bridge) return downloadLink(blob, name, win);
  const data = await blobBase64(blob);
  return bridge.invoke(command, { name, data });
}

// Saves through the launcher's save dialog: the saved path, or null when the user cancels. Without
// a launcher the browser downloads the blob under `name`, and `name` is answered.
export function saveViaHost(blob, name, win = globalThis.window) {
  return saveWith('lm_save_file', blob, name, win);
}

export function saveVideoViaHost(blob, name, win = globalThis.window) {
  return saveWith('lm_save_video', blob, name, win);
}
