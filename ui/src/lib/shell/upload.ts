// The browser host's upload of a workbook into its private folder. XMLHttpRequest, not fetch:
// only it tells how many bytes have gone, which the page shows while a large file goes up.

/** The path the host stored the file at; rejects with the host's text. */
export function uploadFile(file: File, progress?: (fraction: number) => void): Promise<string> {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open('POST', '/api/upload');
    request.withCredentials = true;
    request.setRequestHeader('X-File-Name', encodeURIComponent(file.name));
    request.setRequestHeader('Content-Type', 'application/octet-stream');
    if (progress) {
      request.upload.addEventListener('progress', (event) => {
        if (event.lengthComputable && event.total > 0) progress(event.loaded / event.total);
      });
    }
    request.addEventListener('load', () => {
      let body: { path?: unknown; err?: unknown } | null = null;
      try {
        body = JSON.parse(request.responseText);
      } catch {
        body = null;
      }
      if (body && typeof body.err === 'string') reject(body.err);
      else if (request.status < 200 || request.status >= 300 || body === null)
        reject(`HTTP ${request.status}`);
      else if (typeof body.path !== 'string') reject('resposta sem caminho');
      else resolve(body.path);
    });
    request.addEventListener('error', () => reject(`HTTP ${request.status}`));
    request.addEventListener('abort', () => reject('envio interrompido'));
    request.send(file);
  });
}
