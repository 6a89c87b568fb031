#!/usr/bin/env python3
"""Writes the data folder of a busy guesthouse's years of history: about 30 rooms, 25,000
guests, 30,000 bookings, 50,000 charges and 40,000 payments. The four large documents are
filled to just under the store's 8 MiB limit with realistic free text. Deterministic."""
import json
import os
import random
import sys
from datetime import date, timedelta

LIMIT = 8 * 1024 * 1024
TARGET = LIMIT - 4096  # just under the limit

FIRST = ["Aisha", "Omar", "Lena", "Kenji", "Maria", "Ravi", "Sofia", "Chen", "Fatima", "Lucas", "Amara", "Noah",
         "Priya", "Ivan", "Zara", "Mateo", "Yuki", "Hassan", "Elena", "Tariq", "Nadia", "Diego", "Mei", "Samuel",
         "Leila", "Arjun", "Hana", "Felix", "Amina", "Jonas"]
LAST = ["Khan", "Silva", "Nakamura", "Okafor", "Rossi", "Sharma", "Petrov", "Garcia", "Haddad", "Müller", "Nguyen",
        "Mensah", "Cohen", "Fernandes", "Ali", "Kowalski", "Tanaka", "Ibrahim", "Dubois", "Costa"]
NATIONS = ["Pakistan", "India", "Germany", "Japan", "Brazil", "Kenya", "France", "United Kingdom", "UAE", "Spain"]
STREETS = ["Mall Road", "Canal View", "Station Street", "Garden Town", "Harbour Lane", "Hill Park", "Old Bazaar"]
SOURCES = ["Walk-in", "Phone", "Website", "Booking.com", "Airbnb", "Expedia", "Agoda", "Travel agent", "Corporate"]
CATEGORIES = [("Food", ["Breakfast", "Dinner for two", "Room service lunch", "Tea and snacks"]),
              ("Minibar", ["Minibar drinks", "Minibar snacks"]), ("Laundry", ["Laundry, 5 items", "Ironing"]),
              ("Transport", ["Airport pickup", "City taxi", "Station drop"]), ("Extra bed", ["Extra bed"]),
              ("Late check-out", ["Late check-out until 4 pm"]), ("Other", ["Towel replacement", "Phone call"])]
METHODS = ["Cash", "Card", "Bank transfer", "Mobile wallet", "Other"]
REQUESTS = ["Quiet room away from the lift, please.", "Arriving late, around midnight; keep the room.",
            "Vegetarian breakfast for both guests.", "Extra pillows and a baby cot.",
            "Celebrating an anniversary; flowers in the room if possible.", "Needs an invoice in the company name."]
TYPES = [("Single", 4500), ("Double", 7000), ("Twin", 7000), ("Deluxe", 9500), ("Suite", 15000), ("Family", 12000)]


def b36(n):
    digits = "0123456789abcdefghijklmnopqrstuvwxyz"
    out = ""
    while True:
        n, r = divmod(n, 36)
        out = digits[r] + out
        if n == 0:
            return out


class Ids:
    def __init__(self):
        self.micros = 1_600_000_000_000_000
        self.seq = 0

    def next(self):
        self.micros += 17
        self.seq += 1
        return b36(self.micros) + b36(self.seq)


def fill(records, key, make_text, rng):
    """Sets free text under `key` so the document ends just under the limit."""
    for r in records:
        r[key] = ""
    size = len(json.dumps(records, ensure_ascii=False, separators=(",", ":")).encode())
    per = (TARGET - size) // len(records)
    if per <= 0:
        return
    for r in records:
        text = make_text(rng)
        while len(text) < per:
            text += " " + make_text(rng)
        r[key] = text[:per].rstrip().ljust(per, ".")


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(20261216)
    ids = Ids()
    start = date(2019, 1, 1)

    rooms = []
    for floor in range(1, 4):
        for n in range(1, 11):
            kind, rate = TYPES[(floor * 7 + n) % len(TYPES)]
            rooms.append({"id": ids.next(), "number": f"{floor}{n:02d}", "type": kind, "floor": str(floor),
                          "rate": rate, "beds": "1 king" if kind != "Twin" else "2 single", "closed": n == 10 and floor == 3})

    guests = []
    for i in range(25000):
        name = f"{rng.choice(FIRST)} {rng.choice(LAST)}"
        guests.append({"id": ids.next(), "name": name, "phone": f"+92 3{rng.randint(0, 99):02d} {rng.randint(1000000, 9999999)}",
                       "email": name.lower().replace(" ", ".") + f"{i}@example.com", "idno": f"{rng.randint(10000, 99999)}-{rng.randint(1000000, 9999999)}-{rng.randint(1, 9)}",
                       "nationality": rng.choice(NATIONS), "address": f"{rng.randint(1, 300)} {rng.choice(STREETS)}, Lahore",
                       "company": "", "notes": ""})

    bookings = []
    statuses = ["Checked out"] * 14 + ["Cancelled", "No-show", "Reserved", "Checked in"]
    for i in range(30000):
        room = rooms[i % 30]
        day_in = start + timedelta(days=(i * 2920) // 30000)
        nights = rng.randint(1, 6)
        status = statuses[rng.randrange(len(statuses))] if i < 29900 else rng.choice(["Reserved", "Checked in"])
        bookings.append({"id": ids.next(), "number": f"BKG-{i + 1:04d}", "guest": guests[rng.randrange(len(guests))]["id"],
                         "room": room["id"], "in": (day_in).isoformat(), "out": (day_in + timedelta(days=nights)).isoformat(),
                         "adults": rng.randint(1, 3), "children": rng.choice([None, 0, 1, 2]), "rate": room["rate"],
                         "discount": rng.choice([None, 0, 500, 1000]), "tax": rng.choice([None, 8, 16]),
                         "source": rng.choice(SOURCES), "status": status, "notes": ""})

    charges = []
    for i in range(50000):
        b = bookings[rng.randrange(len(bookings))]
        cat, descs = rng.choice(CATEGORIES)
        charges.append({"id": ids.next(), "booking": b["id"], "date": b["in"], "description": rng.choice(descs),
                        "category": cat, "amount": rng.choice([250, 400, 650, 1200, 1800, 2500, 350.5])})

    payments = []
    for i in range(40000):
        b = bookings[rng.randrange(len(bookings))]
        payments.append({"id": ids.next(), "booking": b["id"], "date": b["out"], "amount": rng.choice([2000, 5000, 7500, 12000, 15000]),
                         "method": rng.choice(METHODS), "ref": "", "number": f"RCT-{i + 1:04d}"})

    fill(guests, "notes", lambda r: rng.choice(["Prefers a high floor.", "Allergic to feathers; synthetic pillows.",
                                                   "Regular guest, ask about the airport pickup.", "Travels with a small dog."]), rng)
    fill(bookings, "notes", lambda r: rng.choice(REQUESTS), rng)
    fill(charges, "description", lambda r: rng.choice(["Breakfast buffet", "Dinner, table 4", "Minibar: water, juice, nuts"]), rng)
    fill(payments, "ref", lambda r: f"Auth {rng.randint(100000, 999999)}, terminal FD-0{rng.randint(1, 4)}, cashier {rng.choice(FIRST)}", rng)

    counters = {"bookings": len(bookings), "payments": len(payments)}
    settings = {"business": "Canal View Guesthouse", "address": "12 Canal View, Lahore", "phone": "+92 42 1234567",
                "currency": "Rs", "footer": "Thank you for staying with us.", "decimals": 0}
    docs = {"rooms": rooms, "guests": guests, "bookings": bookings, "charges": charges, "payments": payments,
            "counters": counters, "settings": settings}
    for name, value in docs.items():
        text = json.dumps(value, ensure_ascii=False, separators=(",", ":"))
        assert len(text.encode()) <= LIMIT, name
        with open(os.path.join(folder, name + ".json.json"), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
