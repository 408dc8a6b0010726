import type { NextFunction, Request, Response } from "express";

export function requireSession(req: Request, res: Response, next: NextFunction) {
  if (!req.headers.authorization) {
    res.status(401).json({ error: "unauthorized" });
    return;
  }
  next();
}
